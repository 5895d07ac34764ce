// A worker's player draws nowhere: its platform objects keep what they are told and show nothing.
#include "zvmglue/workers/WorkerPlatformFactory.h"

#include "core/CorePlayer/CorePlayer.h"

namespace {

// The window options a worker's view is made with: every field zero.
struct WorkerWindowOptions {
    int32_t width = 0;
    int32_t height = 0;
    int32_t flags = 0;
};

}  // namespace

PlatformWindow* WorkerPlatformFactory::CreateWindow(CorePlayer* player, void*, void*) {
    if (player == nullptr || player->gc() == nullptr) return nullptr;
    return new (player->gc(), 0) WorkerWindow();
}

namespace zvmglue {

WorkerWindow* CreateWorkerView(CorePlayer* player) {
    player->SetPlatformFactory(new WorkerPlatformFactory());
    WorkerWindowOptions options;
    return static_cast<WorkerWindow*>(player->CreatePlatformWindow(&options, nullptr));
}

}  // namespace zvmglue
