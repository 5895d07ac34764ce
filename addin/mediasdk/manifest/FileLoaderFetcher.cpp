#include "mediasdk/manifest/FileLoaderFetcher.h"

#include <cstring>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/net/ByteSource.h"

namespace mediasdk {

namespace {

bool sameText(const kernel::UTF8String& a, const kernel::UTF8String& b) {
    return a.length() == b.length() && std::memcmp(a.c_str(), b.c_str(), size_t(a.length())) == 0;
}

}  // namespace

// A byte source that fetches the whole file through the transport and delivers it as one body.
class FileLoaderFetcher::TransportSource final : public ByteSource {
public:
    TransportSource(PlaylistFetcher* transport, kernel::UTF8String* errorBody)
        : m_transport(transport), m_errorBody(errorBody) {}

    int32_t open(const SourceOpenParams& params, NetworkingParams*) override {
        m_params = params;
        return 0;
    }
    int32_t requestWholeFile() override {
        FetchResult result;
        const int32_t status = m_transport->fetchWhole(m_params.url, m_params.allowCache != 0, &result);
        *m_errorBody = result.errorBody;
        if (status != 0) return status;
        m_effectiveUrl = result.effectiveURL;
        m_entityTag = result.entityTag;
        m_lastModified = result.lastModified;
        if (m_sink != nullptr && !result.data.empty()) {
            if (result.data.size() > size_t(INT32_MAX)) return kSourceOverflow;
            MediaBuffer* body = MediaBuffer::create(int32_t(result.data.size()));
            if (body == nullptr) return kSourceOverflow;
            std::memcpy(body->data(), result.data.data(), result.data.size());
            m_sink->deliver(body);
            body->release();
        }
        return 0;
    }
    kernel::UTF8String effectiveUrl() override { return m_effectiveUrl; }
    kernel::UTF8String lastModified() override { return m_lastModified; }
    kernel::UTF8String entityTag() override { return m_entityTag; }
    void setSink(ByteSink* sink, void*) override { m_sink = sink; }
    void clearSink(ByteSink* sink) override {
        if (m_sink == sink) m_sink = nullptr;
    }
    int32_t read(int32_t) override { return 0; }
    bool seek(int64_t) override { return false; }
    int32_t position(int64_t* position) override {
        *position = 0;
        return 0;
    }

private:
    PlaylistFetcher* m_transport;
    kernel::UTF8String* m_errorBody;
    SourceOpenParams m_params;
    ByteSink* m_sink = nullptr;
    kernel::UTF8String m_effectiveUrl;
    kernel::UTF8String m_entityTag;
    kernel::UTF8String m_lastModified;
};

// The manifests' spans on the networking parameters' tracer.
class FileLoaderFetcher::TracerSink final : public TraceSink {
public:
    explicit TracerSink(EventTracer* tracer) : m_tracer(tracer) {}
    void* beginSpan(const char* name, const std::string& detail, int64_t startTime) override {
        return m_tracer->begin(name, detail.c_str(), &startTime);
    }
    void endSpan(void* span, int64_t elapsed) override { m_tracer->end(span, &elapsed); }

private:
    EventTracer* m_tracer;
};

FileLoaderFetcher::FileLoaderFetcher(PlaylistFetcher* transport)
    : m_transport(transport),
      m_loader([this] { return new TransportSource(m_transport, &m_errorBody); }, nullptr, nullptr) {}

FileLoaderFetcher::~FileLoaderFetcher() { delete m_tracer; }

void FileLoaderFetcher::setNetworking(NetworkingParams* networking) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_networking = networking;
    m_loader.setNetworking(networking);
    delete m_tracer;
    m_tracer = networking != nullptr && networking->tracer != nullptr ? new TracerSink(networking->tracer) : nullptr;
}

SourceOpenParams FileLoaderFetcher::wholeFileParams(const kernel::UTF8String& url, bool allowCache) {
    // The defaults are the whole-file request: gzip accepted, the whole range, no cookie, no time
    // limit of its own.
    SourceOpenParams params;
    params.url = url;
    params.allowCache = allowCache ? 1 : 0;
    return params;
}

int32_t FileLoaderFetcher::fetchWhole(const kernel::UTF8String& url, bool allowCache, FetchResult* out) {
    std::lock_guard<std::mutex> hold(m_mutex);
    *out = FetchResult();
    m_errorBody = kernel::UTF8String();
    // The validators the loader keeps are those of the URL it loads last.
    m_loader.setLastUrl(url);
    int32_t status = 0;
    MediaBuffer* body = m_loader.load(wholeFileParams(url, allowCache), &status);
    out->errorBody = m_errorBody;
    if (status != FileLoader::kLoadSuccess) return status;
    if (body != nullptr) {
        out->data.assign(body->data(), body->data() + body->length());
        body->release();
    }
    m_keptUrl = url;
    out->effectiveURL = m_loader.effectiveUrl();
    out->entityTag = m_loader.entityTag();
    out->lastModified = m_loader.lastModified();
    return status;
}

TraceSink* FileLoaderFetcher::traceSink() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_tracer;
}

bool FileLoaderFetcher::keptValidators(const kernel::UTF8String& url, kernel::UTF8String* entityTag,
                                       kernel::UTF8String* lastModified) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!sameText(url, m_keptUrl)) return false;
    *entityTag = m_loader.entityTag();
    *lastModified = m_loader.lastModified();
    return true;
}

}  // namespace mediasdk
