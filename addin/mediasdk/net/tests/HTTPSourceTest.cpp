#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "NginxHttpServer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/CurlHttpReader.h"
#include "mediasdk/net/HTTPSource.h"
#include "testpeers/loopbacktcpserver.h"
#include "testpeers/waitfor.h"

using namespace mediasdk;

using namespace std::chrono_literals;

namespace {

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

std::string pattern(size_t from, size_t to) {
    std::string s;
    s.reserve(to - from);
    for (size_t i = from; i < to; ++i) s += char('a' + (i * 7 + i / 251) % 26);
    return s;
}

struct Sink : ByteSink {
    std::mutex mutex;
    std::string bytes;
    int deliveries = 0;
    std::atomic<int> restarts{0};
    ByteStream* stream = nullptr;
    void deliver(MediaBuffer* buffer) override {
        buffer->addRef();
        std::lock_guard<std::mutex> lock(mutex);
        bytes.append(reinterpret_cast<const char*>(buffer->data()), size_t(buffer->length()));
        ++deliveries;
        buffer->release();
    }
    void connected(ByteStream* s, void*) override { stream = s; }
    void streamRestarted() override { ++restarts; }
    std::string take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string out;
        out.swap(bytes);
        return out;
    }
};

struct Observer : TransferObserver {
    std::atomic<int> begun{0}, good{0}, bad{0};
    std::atomic<int64_t> bytesSeen{0};
    int64_t begin() override { return ++begun; }
    void bytes(int64_t, uint32_t n) override { bytesSeen += n; }
    void succeeded(int64_t) override { ++good; }
    void failed(int64_t) override { ++bad; }
};

struct Tracer : EventTracer {
    std::mutex mutex;
    std::vector<std::string> spans;
    void* begin(const char* name, const char* detail, int64_t*) override {
        std::lock_guard<std::mutex> lock(mutex);
        spans.push_back(std::string(name) + " " + detail);
        return nullptr;
    }
    void end(void*, int64_t*) override {}
    bool has(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& s : spans)
            if (s == line) return true;
        return false;
    }
};

// A peer that answers every request with fixed bytes, then either closes or holds the
// connection open without a word until the client goes.
class ScriptedHttpPeer : public quenth::testpeers::LoopbackTcpServer {
public:
    ScriptedHttpPeer(std::string reply, bool hold) : m_reply(std::move(reply)), m_hold(hold) {}
    ~ScriptedHttpPeer() override { Stop(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/peer"; }

protected:
    void Serve(quenth::testpeers::LoopbackSocket& connection) override {
        connection.ReceiveUntil("\r\n\r\n", 10s);
        connection.SendAll(m_reply, 10s);
        if (!m_hold) return;
        std::string ignored;
        while (!Stopping() &&
               connection.Read(ignored, 50ms) != quenth::testpeers::LoopbackSocket::ReadStatus::kClosed) {
        }
    }

private:
    std::string m_reply;
    bool m_hold;
};

class HTTPSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new NginxHttpServer();
        const auto status = server->Start();
        ASSERT_TRUE(status.ok()) << status.message();
        std::ofstream(server->www() / "data.bin", std::ios::binary) << pattern(0, 5000);
        std::ofstream(server->www() / "big.bin", std::ios::binary) << pattern(0, kBig);
        std::ofstream(server->www() / "text.txt", std::ios::binary) << std::string(3000, 'z');
        std::ofstream(server->www() / "slow.bin", std::ios::binary) << pattern(0, kSlow);
        CurlHttpReader::setCAFile(server->certificates().CaCertificate().string());
        engine = MediaEngine::instance();
        HTTPSource::install();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        engine->release();
    }

    HTTPSource* make() {
        auto* source = dynamic_cast<HTTPSource*>(engine->createComponent(kHTTPSource));
        EXPECT_NE(source, nullptr);
        source->setSink(&sink, nullptr);
        source->setTransferObserver(&observer);
        return source;
    }
    static SourceOpenParams params(const std::string& url, bool whole, int64_t start = 0, int64_t length = INT64_MAX) {
        SourceOpenParams p;
        p.url = u8(url);
        p.wholeFile = whole ? 1 : 0;
        p.rangeStart = start;
        p.rangeLength = length;
        return p;
    }
    // Reads in pieces of n until a result other than success; returns it.
    static int32_t readToEnd(HTTPSource* source, int32_t n) {
        int32_t result;
        do result = source->read(n);
        while (result == kSourceSuccess);
        return result;
    }
    size_t requestsFor(const std::string& uri) {
        // nginx writes a line when a request ends: ask for a marker and wait for its line.
        HTTPSource* marker = make();
        const std::string name = "/missing-marker-" + std::to_string(++markers);
        EXPECT_EQ(marker->open(params(server->url(name), true), nullptr), 0);
        marker->requestWholeFile();
        marker->release();
        sink.take();
        EXPECT_TRUE(quenth::testpeers::PollUntil(
            [&] { return server->headsLog().find("GET " + name + " ") != std::string::npos; }, 10s));
        const std::string log = server->headsLog();
        size_t count = 0;
        for (size_t at = log.find("GET " + uri + " "); at != std::string::npos;
             at = log.find("GET " + uri + " ", at + 1))
            ++count;
        return count;
    }

    static constexpr size_t kBig = 3 * 1024 * 1024 + 12345;
    static constexpr size_t kSlow = 384 * 1024;  // three seconds at the rate limit
    static inline NginxHttpServer* server = nullptr;
    static inline MediaEngine* engine = nullptr;
    static inline int markers = 0;
    Sink sink;
    Observer observer;
};

}  // namespace

TEST(HTTPSourceScheme, ClassifiesByExactPrefix) {
    const struct {
        const char* text;
        int32_t kind;
    } cases[] = {{"http://a/x", 0}, {"HTTP://a/x", 0},    {"https://a/x", 1}, {"HTTPS://a", 1},  {"Https://a/x", 4},
                 {"ftp://a/x", 2},  {"C:\\movie.mp4", 3}, {"movie.mp4", 3},   {"rtmp://a/x", 4}, {"a%20b.mp4", 4},
                 {"C:", 4},         {"dir//file", 4}};
    for (const auto& c : cases) EXPECT_EQ(classifyUrlScheme(c.text), c.kind) << c.text;
}

// Whole-file fetches: the status and range rules, redirects, gzip and TLS, by result and body.
TEST_F(HTTPSourceTest, WholeFileResultsFollowStatusAndRange) {
    const struct {
        std::string url;
        int64_t start, length;
        int32_t result;
        std::string body;
    } cases[] = {
        {server->url("/data.bin"), 0, INT64_MAX, kSourceSuccess, pattern(0, 5000)},
        {server->url("/data.bin"), 100, 50, kSourceSuccess, pattern(100, 150)},
        {server->url("/data.bin"), 4990, INT64_MAX, kSourceSuccess, pattern(4990, 5000)},
        {server->url("/norange/data.bin"), 100, 50, kSourceRangeError, ""},  // a 200 for a range
        {server->url("/always-partial"), 0, INT64_MAX, kSourceRangeError, ""},
        {server->url("/data.bin"), 9000, INT64_MAX, kSourceFileNotFound, ""},  // 416
        {server->url("/missing"), 0, INT64_MAX, kSourceFileNotFound, ""},
        {server->url("/hop1"), 0, INT64_MAX, kSourceSuccess, pattern(0, 5000)},
        {server->url("/text.txt"), 0, INT64_MAX, kSourceSuccess, std::string(3000, 'z')},
        {server->tlsUrl("/data.bin"), 0, INT64_MAX, kSourceSuccess, pattern(0, 5000)},
        {server->selfSignedUrl("/data.bin"), 0, INT64_MAX, kSourceNetworkError, ""},
    };
    for (const auto& c : cases) {
        HTTPSource* source = make();
        ASSERT_EQ(source->open(params(c.url, true, c.start, c.length), nullptr), kSourceSuccess) << c.url;
        EXPECT_EQ(source->requestWholeFile(), c.result) << c.url << " from " << c.start;
        EXPECT_TRUE(sink.take() == c.body) << c.url << " from " << c.start;
        source->release();
    }
    // nginx logs a request after its response went out: wait for the lines looked for.
    EXPECT_TRUE(quenth::testpeers::PollUntil(
        [&] {
            const std::string log = server->headsLog();
            return log.find("GET /data.bin range=\"bytes=100-149\"") != std::string::npos &&
                   log.find("GET /data.bin range=\"bytes=4990-\"") != std::string::npos &&
                   log.find("GET /text.txt range=\"-\"") != std::string::npos;
        },
        10s));
    const std::string heads = server->headsLog();
    EXPECT_NE(heads.find("GET /data.bin range=\"bytes=100-149\" ae=\"-\""), std::string::npos) << heads;
    EXPECT_NE(heads.find("GET /data.bin range=\"bytes=4990-\""), std::string::npos) << heads;
    EXPECT_NE(heads.find("GET /text.txt range=\"-\" ae=\"deflate, gzip"), std::string::npos) << heads;
    EXPECT_EQ(observer.bad.load(), 5);
}

TEST_F(HTTPSourceTest, MetadataRedirectAndTraceSpans) {
    Tracer tracer;
    NetworkingParams networking;
    networking.tracer = &tracer;
    HTTPSource* source = make();
    ASSERT_EQ(source->open(params(server->url("/hop1"), true, 100, 50), &networking), 0);
    EXPECT_EQ(source->requestWholeFile(), 0);
    EXPECT_EQ(str(source->effectiveUrl()), server->url("/data.bin"));
    int64_t size = 0, position = 0;
    EXPECT_EQ(source->fileSize(&size), 0);
    EXPECT_EQ(size, 5000);
    EXPECT_EQ(source->position(&position), 0);
    EXPECT_EQ(position, 150);
    EXPECT_TRUE(source->isSeekable());
    EXPECT_FALSE(str(source->lastModified()).empty());
    EXPECT_FALSE(str(source->entityTag()).empty());
    EXPECT_FALSE(str(source->date()).empty());
    EXPECT_TRUE(tracer.has("http.open range=[100..150], url=" + server->url("/hop1")));
    EXPECT_TRUE(tracer.has("http.response code=206, mime=application/octet-stream, range=bytes 100-149/5000, "
                           "length=50, acceptRanges="));
    source->release();

    HTTPSource* mode = make();
    ASSERT_EQ(mode->open(params(server->url("/data.bin"), true), nullptr), 0);
    EXPECT_EQ(mode->read(10), kSourceInvalidOperation);
    mode->clearSink(&sink);
    EXPECT_EQ(mode->requestWholeFile(), kSourceWaitingForInit);
    mode->release();
    HTTPSource* streaming = make();
    ASSERT_EQ(streaming->open(params(server->url("/data.bin"), false), nullptr), 0);
    EXPECT_EQ(streaming->requestWholeFile(), kSourceInvalidOperation);
    EXPECT_EQ(streaming->read(0), kSourceInvalidOperation);
    streaming->release();
    HTTPSource* bad = make();
    EXPECT_EQ(bad->open(params("ftp://127.0.0.1/x", true), nullptr), kSourceInvalidParameter);
    EXPECT_EQ(bad->open(params("http://user@/x", true), nullptr), kSourceFileNotFound);
    EXPECT_EQ(bad->open(params("http:///x", true), nullptr), kSourceFileNotFound);
    bad->release();
}

TEST_F(HTTPSourceTest, CookiesCacheKeepAliveAndTraceHeaders) {
    NetworkingParams networking;
    networking.readSetCookieHeader = true;
    networking.keepAlive = true;
    kernel::Array<kernel::UTF8String> trace;
    ASSERT_TRUE(trace.append(u8("t-1")));
    CustomHeaders custom;
    custom.put(u8("X-MoneyTrace"), &trace);
    networking.customHeaders = &custom;
    HTTPSource* setter = make();
    SourceOpenParams p = params(server->url("/session-cookie"), true);
    p.allowCache = 0;
    ASSERT_EQ(setter->open(p, &networking), 0);
    EXPECT_EQ(setter->requestWholeFile(), 0);
    EXPECT_EQ(networking.cookieHeader(), "sess=s1;");  // its Path attribute stripped
    const std::string line = str(setter->traceHeaderLine());
    setter->release();
    EXPECT_EQ(line.rfind("X-MoneyTrace: trace-id=t-1;parent-id=", 0), 0u) << line;
    const std::string ms = line.substr(line.find("parent-id=") + 10,
                                       line.find(';', line.find("parent-id=")) - line.find("parent-id=") - 10);
    EXPECT_NE(line.find("span-id=" + ms), std::string::npos) << line;
    EXPECT_TRUE(quenth::testpeers::PollUntil(
        [&] { return server->headsLog().find("GET /session-cookie ") != std::string::npos; }, 10s));
    const std::string heads = server->headsLog();
    EXPECT_NE(heads.find("GET /session-cookie range=\"-\" ae=\"deflate, gzip, br, zstd\" cc=\"no-cache\" "
                         "conn=\"Keep-Alive\" trace=\"" +
                         line.substr(14) + "\""),
              std::string::npos)
        << heads;

    networking.setCookieHeader("manual=1");
    sink.take();
    HTTPSource* quiet = make();
    ASSERT_EQ(quiet->open(params(server->url("/echo-cookie"), true), &networking), 0);
    EXPECT_EQ(quiet->requestWholeFile(), 0);
    EXPECT_EQ(sink.take().find("manual=1"), std::string::npos);  // neither sendCookie nor all requests
    quiet->release();
    HTTPSource* sender = make();
    p = params(server->url("/echo-cookie"), true);
    p.sendCookie = 1;
    ASSERT_EQ(sender->open(p, &networking), 0);
    EXPECT_EQ(sender->requestWholeFile(), 0);
    const std::string echoed = sink.take();
    EXPECT_NE(echoed.find("manual=1"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find(" Velnor Kestrin/2.6"), std::string::npos) << echoed;  // the session's User-Agent
    sender->release();
}

// Streaming reads of a 3 MiB body: seeks inside the held chunks are served without a request,
// seeks outside send a ranged one, a seek past the size ends the transfer.
TEST_F(HTTPSourceTest, StreamingSeeksInsideHeldDataSendNoRequest) {
    HTTPSource* source = make();
    ASSERT_EQ(source->open(params(server->url("/big.bin"), false), nullptr), 0);
    EXPECT_EQ(readToEnd(source, 100000), kSourceEOF);
    EXPECT_TRUE(sink.take() == pattern(0, kBig));
    EXPECT_EQ(observer.begun.load(), 1);
    for (int64_t to : {int64_t(1000), int64_t(2 * 1024 * 1024 + 7), int64_t(5)}) {
        ASSERT_TRUE(source->seek(to)) << to;
        int64_t position = 0;
        source->position(&position);
        EXPECT_EQ(position, to);
        EXPECT_EQ(source->read(70000), kSourceSuccess);
        EXPECT_TRUE(sink.take() == pattern(size_t(to), size_t(to) + 70000)) << to;
    }
    EXPECT_EQ(observer.begun.load(), 1);
    EXPECT_EQ(sink.restarts.load(), 1);
    EXPECT_EQ(requestsFor("/big.bin"), 1u);  // the marker's source has the same consumer
    source->release();

    // Only the first MiB is fetched; the rest needs requests.
    HTTPSource* ranged = make();
    ASSERT_EQ(ranged->open(params(server->url("/big.bin"), false, 0, 1 << 20), nullptr), 0);
    EXPECT_EQ(readToEnd(ranged, 1 << 18), kSourceEOF);
    EXPECT_TRUE(sink.take() == pattern(0, 1 << 20));
    const int64_t beyond = (1 << 20) + 300000;
    ASSERT_TRUE(ranged->seek(beyond));
    EXPECT_EQ(ranged->read(1000), kSourceSuccess);
    EXPECT_TRUE(sink.take() == pattern(size_t(beyond), size_t(beyond) + 1000));
    ASSERT_TRUE(ranged->seek(1 << 20));  // inside nothing held now: a new request
    EXPECT_EQ(ranged->read(1000), kSourceSuccess);
    EXPECT_TRUE(sink.take() == pattern(1 << 20, (1 << 20) + 1000));
    EXPECT_EQ(observer.begun.load(), 5);             // with the marker request
    EXPECT_EQ(sink.restarts.load(), 3);              // the consumer is not told of the requests its seeks made
    EXPECT_FALSE(ranged->seek(int64_t(kBig) + 10));  // past the size: the transfer ends
    int64_t position = 0;
    ranged->position(&position);
    EXPECT_EQ(position, (1 << 20) + 1000);
    EXPECT_EQ(readToEnd(ranged, 1 << 16), kSourceEOF);  // what was already held, then the end
    ranged->release();
    // nginx writes the line of a transfer cut short once it sees the connection closed, which
    // may come after the release returns.
    for (const std::string& line : {"GET /big.bin range=\"bytes=" + std::to_string(beyond) + "-\"",
                                    std::string("GET /big.bin range=\"bytes=1048576-\"")}) {
        EXPECT_TRUE(
            quenth::testpeers::PollUntil([&] { return server->headsLog().find(line) != std::string::npos; }, 10s))
            << line << "\n"
            << server->headsLog();
    }
}

TEST_F(HTTPSourceTest, RateLimitedBodiesPauseAndResume) {
    // Each arrival restarts the whole-file wait: a body slower than the time-out still arrives.
    HTTPSource* whole = make();
    SourceOpenParams p = params(server->url("/slow/slow.bin"), true);
    p.timeoutNs = 2000000000;  // nginx sends a second's worth at a time
    ASSERT_EQ(whole->open(p, nullptr), 0);
    EXPECT_EQ(whole->requestWholeFile(), 0);
    EXPECT_TRUE(sink.take() == pattern(0, kSlow));
    whole->release();

    HTTPSource* streaming = make();
    ASSERT_EQ(streaming->open(params(server->url("/slow/slow.bin"), false), nullptr), 0);
    EXPECT_EQ(streaming->read(10000), kSourceSuccess);
    EXPECT_FALSE(streaming->pause(false));  // less than 2 MiB to come
    EXPECT_TRUE(streaming->pause(true));
    EXPECT_TRUE(streaming->pause(true));
    EXPECT_EQ(readToEnd(streaming, 30000), kSourceEOF);  // resumed by the reads
    EXPECT_TRUE(sink.take() == pattern(0, kSlow));
    int64_t position = 0;
    streaming->position(&position);
    EXPECT_EQ(position, int64_t(kSlow));
    EXPECT_EQ(observer.begun.load(), 3);
    EXPECT_EQ(sink.restarts.load(), 3);  // a resume starts the stream again from where it paused
    streaming->release();
}

// The sink is handed bytes with none of the source's locks held: the reader goes on receiving
// while a delivery runs, and a seek from the delivery, which stops the reader and joins its worker,
// comes back and reads from its new place.
TEST_F(HTTPSourceTest, ASinkMaySeekTheSourceWhileItIsBeingHandedBytes) {
    struct CountingObserver : Observer {
        std::mutex mutex;
        std::condition_variable arrived;
        void bytes(int64_t token, uint32_t n) override {
            std::lock_guard<std::mutex> lock(mutex);
            Observer::bytes(token, n);
            arrived.notify_all();
        }
        bool moreThan(int64_t seen) {
            std::unique_lock<std::mutex> lock(mutex);
            return arrived.wait_for(lock, 20s, [&] { return bytesSeen.load() > seen; });
        }
    };
    struct SeekingSink : Sink {
        std::function<void()> onFirst;
        void deliver(MediaBuffer* buffer) override {
            Sink::deliver(buffer);
            if (auto first = std::exchange(onFirst, nullptr)) first();
        }
    };
    CountingObserver counting;
    SeekingSink seeking;
    auto* source = dynamic_cast<HTTPSource*>(engine->createComponent(kHTTPSource));
    ASSERT_NE(source, nullptr);
    source->setSink(&seeking, nullptr);
    source->setTransferObserver(&counting);
    // The rate-limited body comes in a burst a second: more arrives while the first delivery waits.
    const int64_t to = int64_t(kSlow) - 1000;
    bool receivedMeanwhile = false;
    bool sought = false;
    seeking.onFirst = [&] {
        receivedMeanwhile = counting.moreThan(counting.bytesSeen.load());
        // Held under the source's lock, the worker could not write, and stopping it would never end.
        if (receivedMeanwhile) sought = source->seek(to);
    };
    ASSERT_EQ(source->open(params(server->url("/slow/slow.bin"), false), nullptr), 0);
    EXPECT_EQ(source->read(10000), kSourceSuccess);
    EXPECT_TRUE(receivedMeanwhile) << "the reader wrote nothing while the sink was handed bytes";
    EXPECT_TRUE(sought);
    EXPECT_TRUE(seeking.take() == pattern(0, 10000));
    EXPECT_EQ(readToEnd(source, 600), kSourceEOF);
    EXPECT_TRUE(seeking.take() == pattern(size_t(to), kSlow));
    source->release();
}

// Peers that misbehave: a stall after some data, a header block cut short, a body shorter than
// its Content-Length and a chunked body whose Content-Length disagrees.
TEST_F(HTTPSourceTest, MisbehavingPeers) {
    const std::string headers = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nAccept-Ranges: bytes\r\n\r\n";
    {
        ScriptedHttpPeer stall(headers + std::string(100, 's'), true);
        ASSERT_TRUE(stall.Start().ok());
        HTTPSource* source = make();
        SourceOpenParams p = params(stall.url(), false);
        p.timeoutNs = 1000000000;
        ASSERT_EQ(source->open(p, nullptr), 0);
        EXPECT_EQ(source->read(50), kSourceSuccess);
        EXPECT_EQ(source->read(500), kSourceHttpTimeOut);
        EXPECT_EQ(source->read(1), kSourceHttpTimeOut);  // the error sticks
        // The 50 bytes that came before the stall reach the sink with the time-out.
        EXPECT_EQ(sink.take(), std::string(100, 's'));
        int64_t at = 0;
        EXPECT_EQ(source->position(&at), kSourceSuccess);
        EXPECT_EQ(at, 100);
        source->release();
        HTTPSource* whole = make();
        p = params(stall.url(), true);
        p.timeoutNs = 1000000000;
        ASSERT_EQ(whole->open(p, nullptr), 0);
        EXPECT_EQ(whole->requestWholeFile(), kSourceHttpTimeOut);
        whole->release();
    }
    const struct {
        std::string reply;
        int32_t result;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Le", kSourceNetworkError},
        {headers + std::string(10, 'x'), kSourceNetworkError},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
         kSourceContentLengthMismatch},
    };
    for (const auto& c : cases) {
        ScriptedHttpPeer peer(c.reply, false);
        ASSERT_TRUE(peer.Start().ok());
        HTTPSource* source = make();
        ASSERT_EQ(source->open(params(peer.url(), false), nullptr), 0);
        EXPECT_EQ(readToEnd(source, 4), c.result) << c.reply;
        source->release();
    }
}
