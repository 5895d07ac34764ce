#pragma once
// The script host a legacy movie's player gets beside its legacy engine, made apart from the
// tests that include the legacy engine (its headers and the VM's do not meet in one file).

class CorePlayer;
class ScriptPlayer;
class PlayerZvmCore;
namespace zvm {
class GC;
}

// The host of the player, initialised and made the root movie's script host.
PlayerZvmCore* AttachLegacyPlayerHost(CorePlayer* player, zvm::GC* gc);
void DetachLegacyPlayerHost(CorePlayer* player, PlayerZvmCore* host);
