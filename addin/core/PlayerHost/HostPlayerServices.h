#pragma once

#include "core/CorePlayer/PlayerHostServices.h"

// The host's side of what the player core asks of it, registered once for the process by
// whatever of the host is made first (the target list, the globals, a view, background work).
class HostPlayerServices final : public PlayerHostServices {
public:
    static void Install();

    void ExecuteEvent(AsyncEvent* event) override;
    void ServiceTarget(uint64_t targetId, CorePlayer* player) override;
    bool KeepsEvent(const AsyncEvent* event, const CorePlayer* going) override;
    void EmptyTrash(CorePlayer* player) override;
    void DeleteAllTargets() override;
    void ShutdownPlayerTargets(CorePlayer* player) override;
    BackgroundWorkManager* StartBackgroundWork(CorePlayer* player) override;

    bool IsFullScreen(View* view) override;
    void UpdateBuffer(View* view) override;

    CoreGlobals* ProcessGlobals() override;
    const AdminSettings& Settings(CoreGlobals* globals) override;
    int32_t ScriptStuckTimeoutMs(CoreGlobals* globals) override;
    uint8_t* TrustFlag(CoreGlobals* globals) override;
    bool IsTrustedPath(CoreGlobals* globals, const std::string& path) override;
    bool IsAuthorMode(CoreGlobals* globals) override;
    void UnregisterPlayer(CoreGlobals* globals, CorePlayer* player) override;
};
