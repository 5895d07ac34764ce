#pragma once
// What the movie library asks of the libraries above it, which it may not include: one structure,
// ScriptPlayer::s_hooks, for the process, each field filled by the library named beside it, the
// script host's by InstallScriptHostHooks (zvmglue/catalog) before the first host (tests put their
// own in). A null field: that library is not linked.

#include <cstdint>

class CorePlayer;
class ScriptPlayer;
class SecurityContext;
struct SoundXform;

struct ScriptPlayerHooks {
    // The player (core/player, InstallMovieSecurityContextHook): the security context a movie's
    // code runs in, or null.
    SecurityContext* (*movieSecurityContext)(ScriptPlayer* movie) = nullptr;
    // The script bindings (zvmglue, SimpleButtonObject's construction): the player's transform
    // shared by every button's sounds, when its script host keeps one.
    bool (*sharedButtonSoundTransform)(CorePlayer* player, SoundXform* out) = nullptr;
    // The script bindings' telemetry (zvmglue, PlayerTelemetryGlue): the root movie's telemetry
    // tag asks the player's active session for detailed metrics, with the tag's password digest
    // (32 bytes) or none.
    void (*enableTelemetry)(CorePlayer* player, const uint8_t* digest) = nullptr;
    // The script bindings (zvmglue, InstallLoaderTurns): the movie's data stopped before its end;
    // the root movie's LoaderInfo tells its listeners.
    void (*dataStopped)(ScriptPlayer* movie) = nullptr;
};
