#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/net/HTTPSource.h"

using namespace mediasdk;

// The response path of the HTTP source: a reader double answers every request at once with the
// input (a mode byte, a status selector, a header block, a body handed over in pieces); the
// fuzzer then reads, seeks, pauses and collects the whole file.
namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
constexpr int32_t kStatuses[] = {200, 206, 204, 301, 307, 404, 416, 500, 0};

class ScriptedReader : public HttpReader {
public:
    explicit ScriptedReader(HttpConnectionListener* listener) : m_listener(listener) {}
    void setIOLimiter(net::IOLimiter*) override {}
    void cancel() override { m_cancelled = true; }
    void approveRedirect(bool) override {}
    int32_t start(const RequestHandle& request) override {
        if (g_size < 2) return 3;
        const int32_t status = kStatuses[g_data[1] % (sizeof kStatuses / sizeof kStatuses[0])];
        const std::string rest(reinterpret_cast<const char*>(g_data + 2), g_size - 2);
        const size_t end = rest.find("\r\n\r\n");
        const std::string block = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + rest.substr(0, end);
        const std::string body = end == std::string::npos ? std::string() : rest.substr(end + 4);
        HeaderHandle headers = HeaderCollection::create(HeaderCollection::kResponse);
        headers->parseBlock(block.c_str(), block.size());
        ResponseHandle response = HttpResponse::create(request->url(), status);
        response->setHeaders(headers);
        m_listener->response(this, response);
        m_listener->redirected(this, request->url(), true);
        size_t at = 0;
        const size_t piece = 1 + g_data[0] % 97;
        while (at < body.size() && !m_cancelled) {
            int32_t length = 0;
            uint8_t* buffer = m_listener->writeBuffer(this, int64_t(body.size() - at), &length);
            if (buffer == nullptr || length <= 0) break;
            const size_t n = std::min({size_t(length), piece, body.size() - at});
            std::memcpy(buffer, body.data() + at, n);
            m_listener->dataWritten(this, buffer, int32_t(n));
            at += n;
        }
        if (m_cancelled) return 0;
        if (status >= 200 && status <= 206) {
            m_listener->allDelivered(this, at);
            m_listener->completed(this);
        } else {
            m_listener->failed(this, 3);
        }
        return 0;
    }

private:
    HttpConnectionListener* m_listener;
    bool m_cancelled = false;
};

struct Sink : ByteSink {
    void deliver(MediaBuffer* buffer) override {
        buffer->addRef();
        for (int32_t i = 0; i < buffer->length(); ++i) checksum += buffer->data()[i];
        buffer->release();
    }
    void connected(ByteStream*, void*) override {}
    uint32_t checksum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MediaEngine* engine = [] {
        HTTPSource::install();
        NetworkSession::setPlatformReaderFactory([](NetworkSession*, HttpConnectionListener* listener) -> HttpReader* {
            return new ScriptedReader(listener);
        });
        return MediaEngine::instance();
    }();
    if (size < 2) return 0;
    g_data = data;
    g_size = size;
    auto* source = static_cast<HTTPSource*>(engine->createComponent(kHTTPSource));
    Sink sink;
    source->setSink(&sink, nullptr);
    SourceOpenParams params;
    params.url = kernel::UTF8String::fromCString("http://127.0.0.1/fuzz");
    params.wholeFile = data[0] & 1;
    params.rangeStart = (data[0] & 2) ? 100 : 0;
    params.rangeLength = (data[0] & 4) ? 50 : INT64_MAX;
    params.timeoutNs = 1;  // every wait ends at once: the data is all there or never comes
    if (source->open(params, nullptr) == 0) {
        if (params.wholeFile) {
            (void)source->requestWholeFile();
        } else {
            int64_t position = 0;
            for (int i = 0; i < 4 && source->read(1 + data[0] % 13) == 0; ++i) {
            }
            (void)source->position(&position);
            if (data[0] & 8) (void)source->seek(position / 2);
            (void)source->pause(true);
            (void)source->read(7);
        }
    }
    int64_t value = 0;
    (void)source->fileSize(&value);
    (void)source->bufferedEnd();
    source->release();
    return 0;
}
