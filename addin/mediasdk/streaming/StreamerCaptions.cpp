#include <string>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/StepSpan.h"

namespace {
constexpr int32_t kWebVTTDemuxerType = 32;
}

void HTTPStreamer::cacheCaptionFiles(const SegmentBatch& planned) {
    if (planned.captionTracks.empty()) return;
    // The tracer is called before the lock is taken: no callback runs under it.
    StepSpan span(m_tracer, "streamer.cacheWebVTT", "cnt:" + std::to_string(planned.captionTracks.size()));
    m_stateLock.lock();
    m_captionCache.fill(planned.captionTracks);
    for (;;) {
        if (flushRequested != 0 || m_stopRequested) {
            m_captionCache.clear();
            break;
        }
        const int32_t index = m_captionCache.nextToOpen();
        if (index < 0) break;
        const std::string url = m_captionCache.at(size_t(index)).url;
        // Opened without the lock: a stop or a flush must not wait for the network.
        m_stateLock.unlock();
        ByteSource* loader = makeLoader(kWebVTTDemuxerType);
        int32_t opened = kComponentCreationFailure;
        if (loader != nullptr) {
            StepSpan open(m_tracer, "streamer.preopenFile", url);
            opened = loader->open(openParams(url, 0, INT64_MAX), nullptr);
        }
        m_stateLock.lock();
        if (opened != kSuccess || flushRequested != 0 || m_stopRequested) {
            if (loader != nullptr) releaseLoader(loader);
            // A caption file that cannot be opened only ends this cycle's caption walk.
            if (flushRequested != 0 || m_stopRequested) m_captionCache.clear();
            break;
        }
        m_captionCache.store(index, loader);
    }
    m_stateLock.unlock();
}

void HTTPStreamer::clearCaptionCache() {
    kernel::MutexLocker lock(&m_stateLock);
    m_captionCache.clear();
}

void HTTPStreamer::releaseLoader(ByteSource* loader) { m_engineRef->destroyComponent(loader); }
