#include "core/video/nativeloader/PlayerMediaHost.h"

#include "core/CorePlayer/PlayerCapabilities.h"
#include "mediasdk/net/URLComponents.h"

mediasdk::kernel::UTF8String PlayerMediaHost::userAgentPrefix() {
    return mediasdk::kernel::UTF8String::fromCString(PlayerCapabilities{}.version);
}

void PlayerMediaHost::redirectRequested(const mediasdk::URLHandle&, const mediasdk::URLHandle& to,
                                        mediasdk::HttpReader* reader) {
    if (reader == nullptr) return;
    const mediasdk::URLComponents* target = to.get();
    const bool web = target != nullptr && target->valid() && target->scheme() == mediasdk::kSchemeHTTP;
    reader->approveRedirect(web && !m_playerGone.load());
}
