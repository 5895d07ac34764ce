#include "core/PlayerHost/HostPlayerServices.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/AsyncTarget.h"
#include "core/PlayerHost/BackgroundWorkManager.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"

namespace {
// What CoreGlobals::IsTrustedPath answers for a trusted path.
constexpr int kTrustedPath = 3;
}  // namespace

void HostPlayerServices::Install() {
    // Never destroyed: players and targets of threads that outlive the rest may still ask it.
    [[maybe_unused]] static PlayerHostServices* const installed = [] {
        PlayerHostServices* services = new HostPlayerServices;
        CorePlayer::s_host.store(services);
        return services;
    }();
}

void HostPlayerServices::ExecuteEvent(AsyncEvent* event) {
    AsyncTarget* target = AsyncTargetList::Instance().Find(event->m_targetId);
    if (target != nullptr) event->Execute(target);
}

void HostPlayerServices::ServiceTarget(uint64_t targetId, CorePlayer* player) {
    AsyncTarget* target = AsyncTargetList::Instance().Find(targetId);
    if (target != nullptr) ServiceAsyncMessages(target, player);
}

bool HostPlayerServices::KeepsEvent(const AsyncEvent* event, const CorePlayer* going) {
    AsyncTarget* target = AsyncTargetList::Instance().Find(event->m_targetId);
    return target != nullptr && target->player() != going && !target->IsDeletable();
}

void HostPlayerServices::EmptyTrash(CorePlayer* player) { AsyncTargetList::Instance().EmptyTrash(player); }

void HostPlayerServices::DeleteAllTargets() { AsyncTargetList::Instance().DeleteAll(); }

void HostPlayerServices::ShutdownPlayerTargets(CorePlayer* player) {
    AsyncTargetList::Instance().ShutdownPlayer(player);
}

BackgroundWorkManager* HostPlayerServices::StartBackgroundWork(CorePlayer* player) {
    auto* manager = new BackgroundWorkManager(player);
    manager->Start();
    return manager;
}

bool HostPlayerServices::IsFullScreen(View* view) { return view->IsFullScreen(); }

void HostPlayerServices::UpdateBuffer(View* view) { view->UpdateBuffer(false); }

CoreGlobals* HostPlayerServices::ProcessGlobals() { return CoreGlobals::Instance(); }

const AdminSettings& HostPlayerServices::Settings(CoreGlobals* globals) { return globals->settings(); }

int32_t HostPlayerServices::ScriptStuckTimeoutMs(CoreGlobals* globals) {
    return globals->settings().scriptStuckTimeoutMs;
}

uint8_t* HostPlayerServices::TrustFlag(CoreGlobals* globals) { return globals->GetTrustFlag(); }

bool HostPlayerServices::IsTrustedPath(CoreGlobals* globals, const std::string& path) {
    return globals->IsTrustedPath(path.c_str()) == kTrustedPath;
}

bool HostPlayerServices::IsAuthorMode(CoreGlobals* globals) { return globals->IsAuthorMode(); }

void HostPlayerServices::UnregisterPlayer(CoreGlobals* globals, CorePlayer* player) {
    if (globals->IsPlayerRegistered(player)) globals->UnregisterPlayer(player);
}
