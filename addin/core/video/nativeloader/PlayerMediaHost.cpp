#include "core/video/nativeloader/PlayerMediaHost.h"

#include <mutex>
#include <vector>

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

void PlayerMediaHost::Retire(std::unique_ptr<PlayerMediaHost> host) {
    if (host == nullptr) return;
    host->PlayerGone();
    static std::mutex lock;
    static std::vector<std::unique_ptr<PlayerMediaHost>>* retired = new std::vector<std::unique_ptr<PlayerMediaHost>>();
    std::lock_guard<std::mutex> hold(lock);
    retired->push_back(std::move(host));
}
