#include "mediasdk/manifest/PlaylistDownload.h"

#include <utility>

#include "mediasdk/kernel/IKernel.h"

namespace mediasdk {

PlaylistDownload::PlaylistDownload(PlaylistFetcher* fetcher, const kernel::UTF8String& url, bool allowCache)
    : m_fetcher(fetcher), m_url(url), m_allowCache(allowCache) {
    kernel::Thread::create(&m_thread);
}

PlaylistDownload::~PlaylistDownload() {
    if (m_started) kernel::Thread::join(&m_thread, kernel::kWaitForever);
    kernel::Thread::destroy(&m_thread);
}

bool PlaylistDownload::start() {
    if (kernel::getKernel() == nullptr) return false;  // kernel threads need the kernel's thread lock
    m_started = kernel::Thread::start(&m_thread, "FileLoaderThread", &PlaylistDownload::run, this);
    return m_started;
}

void PlaylistDownload::run(kernel::Thread*, void* argument) {
    auto* download = static_cast<PlaylistDownload*>(argument);
    download->m_status = download->m_fetcher->fetchWhole(download->m_url, download->m_allowCache, &download->m_result);
    download->m_done = true;
}

int32_t PlaylistDownload::wait(FetchResult* out) {
    if (m_started) {
        kernel::Thread::join(&m_thread, kernel::kWaitForever);
        m_started = false;
    }
    if (!m_done) run(nullptr, this);
    *out = std::move(m_result);
    m_result = FetchResult();
    return m_status;
}

}  // namespace mediasdk
