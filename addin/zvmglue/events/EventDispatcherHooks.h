#pragma once

#include <cstdint>

class EventDispatcherObject;
class PlayerZvmCore;
class ZorvelString;
class ZvmObject;
namespace zvm {
class PlayerTelemetry;
}

// What the dispatcher reaches of the packages above it (EventDispatcherObject::s_hooks), filled
// once for the process by InstallScriptHostHooks: the display package fills the movies an
// uncaught error passes, the medianet package the dropped files' list, the system package the
// telemetry spans with a text.
struct EventDispatcherHooks {
    // The hearers of an uncaught error raised in origin's movie (no origin, or one outside the
    // display list: the root movie's): *target is that movie's LoaderInfo (null when none was
    // made), and loaders[i] with infos[i] the Loaders outwards with the LoaderInfos of the movies
    // they stand in, infos[0] null (the target's own). The count of pairs; 0 without a movie.
    int32_t (*uncaughtErrorPath)(PlayerZvmCore* host, EventDispatcherObject* origin, ZvmObject** target,
                                 ZvmObject** infos, ZvmObject** loaders, int32_t max) = nullptr;
    // A FileReferenceList of the dropped paths, made for owner.
    ZvmObject* (*droppedFiles)(PlayerZvmCore* host, ZvmObject* owner, const ZorvelString* paths,
                               int32_t count) = nullptr;
    // Ends a span of the player's telemetry with a text (a dispatch's event type); without it the
    // span goes out plain.
    void (*textSpan)(zvm::PlayerTelemetry* telemetry, const char* name, uint64_t start, const char* text) = nullptr;
};
