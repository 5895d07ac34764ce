#pragma once
// What the player core asks of the host that stands above it in the same library: the process's
// async targets, a player's background work, its view and the process's globals. The host
// registers its one implementation (CorePlayer::s_host) as soon as it makes any of these; while
// none is registered none of them exists, and the player has nothing to ask.

#include <cstdint>
#include <string>

class AsyncEvent;
class BackgroundWorkManager;
class CoreGlobals;
class CorePlayer;
class View;
struct AdminSettings;

class PlayerHostServices {
public:
    // Async targets: the event's live target runs it (an event of a target that is gone does nothing).
    virtual void ExecuteEvent(AsyncEvent* event) = 0;
    // The live target with that id has the player serve its queue.
    virtual void ServiceTarget(uint64_t targetId, CorePlayer* player) = 0;
    // Whether a going player's queue keeps the event: one of another player's live target.
    virtual bool KeepsEvent(const AsyncEvent* event, const CorePlayer* going) = 0;
    virtual void EmptyTrash(CorePlayer* player) = 0;
    virtual void DeleteAllTargets() = 0;
    virtual void ShutdownPlayerTargets(CorePlayer* player) = 0;
    // A started background-work manager for the player.
    virtual BackgroundWorkManager* StartBackgroundWork(CorePlayer* player) = 0;

    // The view the player shows in.
    virtual bool IsFullScreen(View* view) = 0;
    virtual void UpdateBuffer(View* view) = 0;

    // The process's globals: the player's own, or the process's when it has none (may be null).
    virtual CoreGlobals* ProcessGlobals() = 0;
    virtual const AdminSettings& Settings(CoreGlobals* globals) = 0;
    virtual int32_t ScriptStuckTimeoutMs(CoreGlobals* globals) = 0;
    virtual uint8_t* TrustFlag(CoreGlobals* globals) = 0;
    virtual bool IsTrustedPath(CoreGlobals* globals, const std::string& path) = 0;
    virtual bool IsAuthorMode(CoreGlobals* globals) = 0;
    // Takes the player out of the registry when it is in it.
    virtual void UnregisterPlayer(CoreGlobals* globals, CorePlayer* player) = 0;

protected:
    ~PlayerHostServices() = default;
};
