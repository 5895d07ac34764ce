#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NginxHttpServer.h"
#include "mediasdk/net/CurlHttpReader.h"
#include "testpeers/waitfor.h"

using namespace mediasdk;

namespace {

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
kernel::ASCIIString a(const std::string& s) { return kernel::ASCIIString(s.size(), s.data()); }
std::string str(const kernel::ASCIIString& s) { return std::string(s.c_str(), s.length()); }

// Records what the reader reports; buffers of 1000 bytes.
struct Recorder : HttpConnectionListener {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int32_t failure = 0;
    int32_t status = 0;
    std::string finalUrl;
    std::string body;
    std::string setCookie;
    std::string contentRange;
    std::string contentLength;
    uint8_t buffer[1000];

    bool deferDelivery() override { return false; }
    void response(HttpReader*, const ResponseHandle& r) override {
        std::lock_guard<std::mutex> lock(mutex);
        status = r->status();
        finalUrl = std::string(r->url()->text().c_str());
        setCookie = str(r->headers()->getById(kHeaderSetCookie));
        contentRange = str(r->headers()->getById(kHeaderContentRange));
        contentLength = str(r->headers()->getById(kHeaderContentLength));
    }
    void redirected(HttpReader*, const URLHandle&, bool) override {}
    uint8_t* writeBuffer(HttpReader*, int64_t, int32_t* length) override {
        *length = sizeof buffer;
        return buffer;
    }
    void dataWritten(HttpReader*, uint8_t* data, int32_t length) override {
        std::lock_guard<std::mutex> lock(mutex);
        body.append(reinterpret_cast<char*>(data), size_t(length));
    }
    void failed(HttpReader*, int32_t kind) override {
        std::lock_guard<std::mutex> lock(mutex);
        failure = kind;
        finished = true;
        done.notify_all();
    }
    void allDelivered(HttpReader*, uint64_t) override {}
    void completed(HttpReader*) override {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    }
    // The limit only bounds a failure.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; });
    }
};

class CurlHttpReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new NginxHttpServer();
        const auto status = server->Start();
        ASSERT_TRUE(status.ok()) << status.message();
        std::string data;
        for (int i = 0; i < 5000; ++i) data += char('a' + i % 26);
        std::ofstream(server->www() / "data.bin", std::ios::binary) << data;
        std::ofstream(server->www() / "text.txt", std::ios::binary) << std::string(3000, 'z');
        CurlHttpReader::setCAFile(server->certificates().CaCertificate().string());
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void fetch(Recorder& recorder, const std::string& url,
               const std::vector<std::pair<std::string, std::string>>& headers = {}, const std::string& body = "",
               net::IOLimiter* limiter = nullptr) {
        RequestHandle request(new HttpRequest(URLComponents::create(u8(url)), 1, true));
        HeaderHandle h = HeaderCollection::create(HeaderCollection::kRequest);
        for (const auto& [name, value] : headers) h->set(a(name), a(value));
        request->setHeaders(h);
        if (!body.empty()) request->setBody(BodyHandle(new ByteBlock{body}));
        CurlHttpReader reader(nullptr, &recorder);
        reader.setIOLimiter(limiter);
        ASSERT_EQ(reader.start(request), 0);
        ASSERT_TRUE(recorder.wait()) << url;
    }
    static std::string expected(size_t from, size_t to) {
        std::string s;
        for (size_t i = from; i <= to; ++i) s += char('a' + i % 26);
        return s;
    }
    static inline NginxHttpServer* server = nullptr;
};

// What a reader reports to its limiter, from whichever thread reports it.
struct LimiterLog : net::IOLimiter {
    void addRef() override { ++refs; }
    void release() override { --refs; }
    uint64_t begin(const kernel::UTF8String& url) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("begin " + std::string(url.c_str()));
        return ++lastToken;
    }
    void response(uint64_t token) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("response " + std::to_string(token));
    }
    void end(uint64_t token, int32_t code) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("end " + std::to_string(token) + " " + std::to_string(code));
    }
    void bytes(uint64_t token, uint32_t n) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (token == lastToken) total += n;
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::atomic<int> refs{0};
    std::mutex mutex;
    uint64_t lastToken = 0;
    uint64_t total = 0;
    std::vector<std::string> calls;
};

// Takes at most 700 bytes a buffer and refuses every other buffer asked for: what it cannot take
// waits in the reader.
struct PiecemealRecorder : Recorder {
    int asked = 0;
    bool bodyBeforeResponse = false;
    uint8_t* writeBuffer(HttpReader*, int64_t, int32_t* length) override {
        if (++asked % 2 == 0) return nullptr;
        *length = 700;
        return buffer;
    }
    void dataWritten(HttpReader* reader, uint8_t* data, int32_t length) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (status == 0) bodyBeforeResponse = true;
        }
        Recorder::dataWritten(reader, data, length);
    }
};

}  // namespace

// Bytes go to the listener as they arrive when nothing waits, and wait when it takes none or
// only part: the body comes whole, in order, after the response.
TEST_F(CurlHttpReaderTest, BodyComesWholeAndInOrderHoweverTheListenerTakesIt) {
    std::string data;
    for (int i = 0; i < 300000; ++i) data += char('a' + (i * 7 + i / 26) % 26);
    std::ofstream(server->www() / "big.bin", std::ios::binary) << data;
    PiecemealRecorder piecemeal;
    fetch(piecemeal, server->url("/big.bin"));
    EXPECT_EQ(piecemeal.failure, 0);
    EXPECT_EQ(piecemeal.status, 200);
    EXPECT_FALSE(piecemeal.bodyBeforeResponse);
    EXPECT_EQ(piecemeal.body.size(), data.size());
    EXPECT_TRUE(piecemeal.body == data);
    Recorder whole;
    fetch(whole, server->url("/big.bin"));
    EXPECT_TRUE(whole.body == data);
}

TEST_F(CurlHttpReaderTest, WholeBodyRangesAndErrors) {
    Recorder whole;
    fetch(whole, server->url("/data.bin"));
    EXPECT_EQ(whole.failure, 0);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, expected(0, 4999));
    EXPECT_EQ(whole.contentLength, "5000");  // every response header reaches the response

    Recorder range;
    fetch(range, server->url("/data.bin"), {{"Range", "bytes=100-199"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.contentRange, "bytes 100-199/5000");
    EXPECT_EQ(range.body, expected(100, 199));

    Recorder unsatisfiable;
    fetch(unsatisfiable, server->url("/data.bin"), {{"Range", "bytes=9000-"}});
    EXPECT_EQ(unsatisfiable.status, 416);
    EXPECT_EQ(unsatisfiable.failure, kHttpFailed);

    Recorder missing;
    fetch(missing, server->url("/missing"));
    EXPECT_EQ(missing.status, 404);  // headers first, then the failure
    EXPECT_EQ(missing.failure, kHttpFailed);

    Recorder refused;
    fetch(refused, "http://127.0.0.1:1/x");
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.failure, kHttpFailed);
}

TEST_F(CurlHttpReaderTest, RedirectsGzipPostCookiesAndUserAgent) {
    Recorder hops;
    fetch(hops, server->url("/hop1"));
    EXPECT_EQ(hops.status, 200);
    EXPECT_EQ(hops.finalUrl, server->url("/data.bin"));
    EXPECT_EQ(hops.body.size(), 5000u);

    Recorder gzip;
    fetch(gzip, server->url("/text.txt"), {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(gzip.body, std::string(3000, 'z'));  // decoded by the reader
    // nginx logs a request after its response went out: wait for the line.
    EXPECT_TRUE(quenth::testpeers::PollUntil(
        [&] { return server->accessLog().find("GET /text.txt") != std::string::npos; }, std::chrono::seconds(10)));

    Recorder post;
    fetch(post, server->url("/post"), {}, "x");
    EXPECT_EQ(post.body, "posted");
    Recorder get;
    fetch(get, server->url("/post"));
    EXPECT_EQ(get.body, "got");

    Recorder set;
    fetch(set, server->url("/cookie"));
    EXPECT_EQ(set.setCookie, "id=abc;");  // its Path attribute stripped
    Recorder echo;
    fetch(echo, server->url("/echo-cookie"), {{"Cookie", "a=1"}, {"User-Agent", "Mine/1"}});
    EXPECT_NE(echo.body.find("a=1"), std::string::npos) << echo.body;
    EXPECT_NE(echo.body.find("id=abc"), std::string::npos) << echo.body;  // from the shared store
    EXPECT_NE(echo.body.find("ua=Mine/1"), std::string::npos) << echo.body;
    // A stored cookie whose name the request's cookie text holds is not sent again.
    Recorder own;
    fetch(own, server->url("/echo-cookie"), {{"Cookie", "id=mine"}});
    EXPECT_NE(own.body.find("cookie=id=mine "), std::string::npos) << own.body;
    // What such an exchange is given to keep reaches the shared store.
    Recorder given;
    fetch(given, server->url("/cookie-two"), {{"Cookie", "a=1"}});
    Recorder after;
    fetch(after, server->url("/echo-cookie"));
    EXPECT_NE(after.body.find("two=2"), std::string::npos) << after.body;
    EXPECT_NE(after.body.find("id=abc"), std::string::npos) << after.body;
    // And what it is told to forget leaves the shared store.
    Recorder forgotten;
    fetch(forgotten, server->url("/cookie-gone"), {{"Cookie", "a=1"}});
    Recorder last;
    fetch(last, server->url("/echo-cookie"));
    EXPECT_EQ(last.body.find("two="), std::string::npos) << last.body;
    EXPECT_NE(last.body.find("id=abc"), std::string::npos) << last.body;
    Recorder plain;
    fetch(plain, server->url("/echo-cookie"));
    EXPECT_NE(plain.body.find("ua=Velnor Zorvel Player"), std::string::npos) << plain.body;
}

// Every exchange is one limiter entry: begun with its URL, told of the response and of every byte
// handed over, ended once with the way it ended.
TEST_F(CurlHttpReaderTest, EachExchangeIsOneLimiterEntryEndedWithItsOutcome) {
    struct Case {
        std::string path;
        std::vector<std::string> calls;  // after "begin <url>"
        int64_t bytes;                   // -1: as far as the reader saw before the failure
    };
    const std::vector<Case> cases = {
        {"/data.bin", {"response 1", "end 1 0"}, 5000},
        {"/missing", {"response 1", "end 1 13"}, -1},  // an error status above the redirects
        {"/hop1", {"response 1", "end 1 0"}, 5000},    // one entry however many hops
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LimiterLog limiter;
        {
            Recorder recorder;
            fetch(recorder, server->url(c.path), {}, "", &limiter);
        }
        std::vector<std::string> expected = {"begin " + server->url(c.path)};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(limiter.log(), expected);
        if (c.bytes >= 0) EXPECT_EQ(limiter.total, uint64_t(c.bytes));
        EXPECT_EQ(limiter.refs, 0);  // the reader's reference went with it
    }

    LimiterLog refused;
    Recorder failed;
    fetch(failed, "http://127.0.0.1:1/x", {}, "", &refused);
    EXPECT_EQ(refused.log(), (std::vector<std::string>{"begin http://127.0.0.1:1/x", "end 1 1"}));

    // A redirect the owner refuses ends the entry with 12, reported once.
    struct Refusing : Recorder {
        bool deferDelivery() override { return true; }
        void redirected(HttpReader* reader, const URLHandle&, bool) override { reader->approveRedirect(false); }
    };
    LimiterLog refusedRedirect;
    Refusing refusing;
    fetch(refusing, server->url("/hop1"), {}, "", &refusedRedirect);
    EXPECT_EQ(refusing.failure, kHttpRedirectRefused);
    EXPECT_EQ(refusedRedirect.log(),
              (std::vector<std::string>{"begin " + server->url("/hop1"), "response 1", "end 1 12"}));
    EXPECT_EQ(refusedRedirect.total, 0u);
}

TEST_F(CurlHttpReaderTest, TlsPeersAreVerified) {
    Recorder trusted;
    fetch(trusted, server->tlsUrl("/data.bin"));
    EXPECT_EQ(trusted.failure, 0);
    EXPECT_EQ(trusted.body.size(), 5000u);
    Recorder selfSigned;
    fetch(selfSigned, server->selfSignedUrl("/data.bin"));
    EXPECT_EQ(selfSigned.failure, kHttpFailed);
    EXPECT_TRUE(selfSigned.body.empty());
}

TEST_F(CurlHttpReaderTest, CancelEndsAStalledTransferAtOnce) {
    // A peer that accepts and never answers: cancel must not wait for it.
    Recorder recorder;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/stall";
    RequestHandle request(new HttpRequest(URLComponents::create(u8(url)), 1, true));
    // A cancel ends the limiter's entry with 4; a stop ends it as a normal end first.
    for (const bool stop : {false, true}) {
        LimiterLog limiter;
        {
            CurlHttpReader reader(nullptr, &recorder);
            reader.setIOLimiter(&limiter);
            ASSERT_EQ(reader.start(request), 0);
            const int peer = accept(listener, nullptr, nullptr);  // the request is on its way
            ASSERT_GE(peer, 0);
            if (stop)
                reader.stop();
            else
                reader.cancel();
            close(peer);
        }
        EXPECT_EQ(limiter.log(), (std::vector<std::string>{"begin " + url, stop ? "end 1 0" : "end 1 4"}));
    }
    EXPECT_FALSE(recorder.finished);  // a cancelled exchange reports nothing more
    close(listener);
}

namespace {
// A loopback peer that reads one request and then plays its script on the connection; the script
// ends when the reader hangs up (a send fails) or the peer is destroyed.
class ScriptedPeer {
public:
    using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;
    explicit ScriptedPeer(Script script) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, script] {
            const int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0) return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
            }
            script(fd, m_stop);
            // Stays open and silent until the reader hangs up or the test ends.
            while (!m_stop && recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) != 0) {
                pollfd wait{fd, POLLIN, 0};
                poll(&wait, 1, 50);
            }
            close(fd);
        });
    }
    ~ScriptedPeer() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/load"; }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

bool sendText(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// Short limits for one test; the defaults come back after it.
struct ShortTimeouts {
    ShortTimeouts(int64_t headerMs, int64_t idleMs) { CurlHttpReader::setTimeouts(headerMs, idleMs); }
    ~ShortTimeouts() {
        CurlHttpReader::setTimeouts(CurlHttpReader::kDefaultHeaderTimeoutMs, CurlHttpReader::kDefaultIdleTimeoutMs);
    }
};
}  // namespace

// Peers that send their headers slowly or stop fail the exchange as a reader failure; a slow peer
// that keeps sending within the limits is read to the end.
TEST_F(CurlHttpReaderTest, PeersThatStallFailTheExchangeWithinTheReadersLimits) {
    const std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n\r\n";
    struct Case {
        const char* name;
        int64_t headerMs, idleMs;
        ScriptedPeer::Script script;
        bool completes;
        int32_t status;  // the response seen before the end
        std::string body;
    };
    const std::vector<Case> cases = {
        {"headers a byte at a time", 400, 60000,
         [&](int fd, const std::atomic<bool>& stop) {
             sendText(fd, "HTTP/1.1 200 OK\r\n");
             for (size_t i = 0; !stop; ++i) {
                 if (!sendText(fd, "X-Slow: " + std::to_string(i) + "\r\n")) break;
                 // A line every 20 ms at most, until the reader gives up and closes its end.
                 pollfd hangup{fd, POLLIN, 0};
                 if (poll(&hangup, 1, 20) != 0) break;
             }
         },
         false, 0, ""},
        {"stops inside the headers", 60000, 300,
         [&](int fd, const std::atomic<bool>&) { sendText(fd, headers.substr(0, 30)); }, false, 0, ""},
        {"stops inside the body", 60000, 300,
         [&](int fd, const std::atomic<bool>&) { sendText(fd, headers + "0123456789"); }, false, 200, "0123456789"},
        {"slow but steady", 60000, 60000,
         [&](int fd, const std::atomic<bool>&) {
             sendText(fd, headers);
             for (int i = 0; i < 20; ++i) {
                 if (!sendText(fd, std::string(1, char('a' + i)))) break;
             }
         },
         true, 200, "abcdefghijklmnopqrst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortTimeouts limits(c.headerMs, c.idleMs);
        ScriptedPeer peer(c.script);
        Recorder recorder;
        fetch(recorder, peer.url());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_EQ(recorder.failure, c.completes ? 0 : kHttpFailed);
        EXPECT_EQ(recorder.status, c.status);
        EXPECT_EQ(recorder.body, c.body);
    }
}
