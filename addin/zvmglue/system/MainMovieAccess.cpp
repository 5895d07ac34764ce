#include "zvmglue/system/MainMovieAccess.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {
constexpr int32_t kMainMovieAccessError = 2070;
}

void CheckMainMovieAccess(PlayerZvmCore* host, bool traceMissing) {
    CorePlayer* player = host->player();
    SecurityContext* running = host->contentSecurityContext();
    SecurityContext* root = player != nullptr ? player->MovieSecurityContext(player->RootMovie()) : nullptr;
    if (running == nullptr || root == nullptr) {
        if (traceMissing) PlayerTrace("Assert failed: zvmglue/MainMovieAccess.cpp(%d)\n", __LINE__);
        return;
    }
    if (running == root || SecurityContext::CanAccess(running, root)) return;
    host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kMainMovieAccessError,
                                        host->newStringUTF8(running->GetURL()), host->newStringUTF8(root->GetURL()));
}
