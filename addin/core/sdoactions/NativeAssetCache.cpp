#include "core/sdoactions/NativeAssetCache.h"

#include <string>

#include "core/PlayerHost/CrossDomainCache.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"

namespace {

constexpr int64_t kPurge = 206;
constexpr int64_t kGetDiskUsage = 207;
constexpr int64_t kPageURLSupport = 101;

bool IsSystemContent(ActionInterpreter* in) {
    return in->RunningContext() != nullptr && in->RunningContext()->IsSystemDomain();
}

}  // namespace

void AssetCacheDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    if (!IsSystemContent(in) || player == nullptr || player->AssetCache() == nullptr) return;
    CrossDomainCache* cache = player->AssetCache();
    switch (call->methodId) {
    case kPurge:
        // The limit is read again: the settings may have changed since the cache was made.
        cache->Limit();
        cache->TrimToLimit();
        break;
    case kGetDiskUsage: call->result = in->NewNumber(static_cast<double>(cache->GetSize())); break;
    default: break;
    }
}

void PageURLSupportDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    if (call->methodId != kPageURLSupport || !IsSystemContent(in) || player == nullptr) return;
    std::string page;
    call->result = ScriptAtom::FromBoolean(player->GetURLSecurityContext(&page) == 0);
}
