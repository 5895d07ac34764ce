// The POST exchanges against a loopback HTTP peer of the test's own: what reaches the server
// (headers, cookies, the body from memory or from the spooled file) and what the object makes of
// the answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/ThreadWait.h"
#include "platform/osx/MacHTTPPost.h"
#include "platform/osx/PlayerFileSystem.h"
#include "platform/testing/TempFolder.h"

namespace {

// Generous for a loaded machine; only a broken exchange waits this long.
constexpr int kPeerWaitMs = 60000;

// Answers one request with a fixed reply and keeps what it was sent.
class OneShotHttpPeer {
public:
    explicit OneShotHttpPeer(std::string reply) : m_reply(std::move(reply)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~OneShotHttpPeer() {
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // What was received, once the exchange is over.
    const std::string& Request() {
        if (m_thread.joinable()) m_thread.join();
        return m_request;
    }

private:
    bool WaitReadable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, kPeerWaitMs) == 1;
    }
    void Serve() {
        if (!WaitReadable(m_listener)) return;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        size_t bodyAt = std::string::npos;
        size_t length = 0;
        char buffer[4096];
        while (bodyAt == std::string::npos || m_request.size() < bodyAt + length) {
            if (!WaitReadable(fd)) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            m_request.append(buffer, static_cast<size_t>(n));
            if (bodyAt == std::string::npos && (bodyAt = m_request.find("\r\n\r\n")) != std::string::npos) {
                bodyAt += 4;
                const size_t field = m_request.find("Content-Length: ");
                if (field != std::string::npos && field < bodyAt)
                    length = std::strtoul(&m_request[field + 16], nullptr, 10);
            }
        }
        ::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        while (WaitReadable(fd) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }

    std::string m_reply;
    std::string m_request;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

const char* const kCreated =
    "HTTP/1.1 201 Created\r\nLocation: /files/7\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
    "Connection: close\r\n\r\nsaved";

MacHTTPPost::CookieNode* Cookie(const char* name, const char* value, MacHTTPPost::CookieNode* next) {
    auto* node = static_cast<MacHTTPPost::CookieNode*>(std::calloc(1, sizeof(MacHTTPPost::CookieNode)));
    node->name = strdup(name);
    node->value = strdup(value);
    node->next = next;
    return node;
}

std::string BodyOf(const std::string& request) {
    const size_t at = request.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : request.substr(at + 4);
}

class MacHTTPPostTest : public ::testing::Test {
protected:
    void SetUp() override { OSXFileSystem::SetRootForTesting(folder.path()); }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }
    TempFolder folder;
    PlayerFileSystem files;
};

TEST_F(MacHTTPPostTest, AFreshObjectsAgentAndWaitObject) {
    MacHTTPPost alone(&files, nullptr, nullptr);
    EXPECT_STREQ(alone.userAgent.c_str(), "Velnor Zorvel Player 2020");
    EXPECT_EQ(alone.waitObject, nullptr);
    int owner = 0;
    MacHTTPPost shared(&files, nullptr, &owner);
    ASSERT_NE(shared.waitObject, nullptr);
    EXPECT_FALSE(shared.waitObject->Wait(0));  // signalled from the start: the signal is consumed
    shared.waitObject->Signal();
}

// An upload's request carries the fixed fields, the caller's header lines (a line without a
// colon skipped), the cookie list and the body, whether it was kept in memory or spooled to a
// temporary file; the answer's status, headers, location and text are read back, and a close
// deletes the spooled file.
TEST_F(MacHTTPPostTest, UploadsReachThePeerFromMemoryAndFromTheSpooledFile) {
    for (const bool spooled : {false, true}) {
        SCOPED_TRACE(spooled ? "spooled" : "in memory");
        OneShotHttpPeer peer(kCreated);
        ASSERT_NE(peer.port(), 0);
        MacHTTPPost post(&files, nullptr, nullptr);
        ASSERT_TRUE(post.SetServer("127.0.0.1", peer.port(), false));
        post.SetCookies(Cookie("session", "a1", Cookie("theme", "dark", nullptr)));
        const std::string body = "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nfile bytes\r\n--b--\r\n";
        if (spooled) post.SpoolBodyToFile();
        EXPECT_EQ(post.bodyFilePath.IsEmpty(), !spooled);
        const std::string spoolPath = spooled ? post.bodyFilePath.GetNative() : "";
        ASSERT_TRUE(post.BeginUpload("/upload?x=1",
                                     "Content-Type: multipart/form-data; boundary=b\r\nno colon here\nX-Note:\t  two",
                                     static_cast<uint32_t>(body.size())));
        ASSERT_TRUE(post.WriteBody(body.data(), 10));
        ASSERT_TRUE(post.WriteBody(body.data() + 10, static_cast<uint32_t>(body.size() - 10)));
        if (!spooled) EXPECT_FALSE(post.WriteBody("x", 1));  // past the declared length
        ASSERT_EQ(post.StartUpload(), 0);

        const std::string& request = peer.Request();
        const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
        EXPECT_EQ(head.rfind("POST /upload?x=1 HTTP/1.1\r\n", 0), 0u) << head;
        for (const char* field : {"Connection: Close\r\n", "User-Agent: Velnor Zorvel Player 2020\r\n",
                                  "x-zorvel-version: 2020,10,3,64\r\n", "Accept-Types: text/*\r\n",
                                  "Content-Type: multipart/form-data; boundary=b\r\n", "X-Note: two\r\n"})
            EXPECT_NE(head.find(field), std::string::npos) << field << " in\n" << head;
        EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
        EXPECT_EQ(head.find("no colon"), std::string::npos);
        const size_t cookie = head.find("Cookie: ");
        ASSERT_NE(cookie, std::string::npos) << head;
        const std::string cookies = head.substr(cookie, head.find("\r\n", cookie) - cookie);
        EXPECT_NE(cookies.find("session=a1"), std::string::npos) << cookies;
        EXPECT_NE(cookies.find("theme=dark"), std::string::npos) << cookies;
        EXPECT_EQ(BodyOf(request), body);

        EXPECT_EQ(post.GetStatusCode(), 201);
        EXPECT_STREQ(post.location.c_str(), "/files/7");
        EXPECT_NE(std::string(post.responseHeaders.c_str()).find("Location: /files/7\r\nContent-Type: text/plain\r\n"),
                  std::string::npos)
            << post.responseHeaders.c_str();
        EXPECT_STREQ(post.responseText.c_str(), "saved");
        EXPECT_GT(post.GetBytesWritten(), static_cast<int64_t>(body.size()));
        if (spooled) EXPECT_EQ(::access(spoolPath.c_str(), F_OK), 0);
        post.Close();
        EXPECT_TRUE(post.bodyFilePath.IsEmpty());
        if (spooled) EXPECT_NE(::access(spoolPath.c_str(), F_OK), 0);
        EXPECT_STREQ(post.responseText.c_str(), "");
    }
}

TEST_F(MacHTTPPostTest, RefusedUploadsAndAPeerThatIsNotThere) {
    MacHTTPPost post(&files, nullptr, nullptr);
    EXPECT_FALSE(post.BeginUpload("/u", "", 4));  // no server
    post.SetServer("127.0.0.1", 1, false);
    EXPECT_FALSE(post.BeginUpload("/u", "", 0xFFFFFFFFu));
    EXPECT_FALSE(post.BeginUpload("/space in path", "", 4));
    // A port nobody listens on: the exchange fails, the object closes and can be used again.
    const int lone = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(lone, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(lone, reinterpret_cast<sockaddr*>(&address), &size), 0);
    post.SetServer("127.0.0.1", ntohs(address.sin_port), false);
    ASSERT_TRUE(post.BeginUpload("/u", "", 4));
    ASSERT_TRUE(post.WriteBody("abcd", 4));
    EXPECT_EQ(post.StartUpload(), 1);  // bound but not listening: refused
    ::close(lone);
    EXPECT_EQ(post.GetStatusCode(), -1);
    OneShotHttpPeer peer(kCreated);
    post.SetServer("127.0.0.1", peer.port(), false);
    ASSERT_TRUE(post.BeginUpload("/again", "", 2));
    ASSERT_TRUE(post.WriteBody("ok", 2));
    EXPECT_EQ(post.StartUpload(), 0);
    EXPECT_EQ(post.GetStatusCode(), 201);
    EXPECT_EQ(BodyOf(peer.Request()), "ok");
}

// The tunnelling transport's form: a complete body sent, the answer read in pieces to its end.
TEST_F(MacHTTPPostTest, SendThenReadTheAnswerToItsEnd) {
    OneShotHttpPeer peer(
        "HTTP/1.1 200 OK\r\nContent-Type: application/x-tunnel\r\nContent-Length: 11\r\n\r\nhello there");
    int owner = 0;
    MacHTTPPost post(&files, nullptr, &owner);
    ASSERT_TRUE(post.Send("127.0.0.1", "/send/1", peer.port(), "\x03\x00\x01", 3, false, "application/x-tunnel"));
    std::string answer;
    char piece[4];
    for (int32_t n; (n = post.Read(piece, sizeof piece)) > 0;) answer.append(piece, static_cast<size_t>(n));
    EXPECT_EQ(answer, "hello there");
    EXPECT_EQ(post.GetStatusCode(), 200);
    post.Close();  // lets the connection go, so the peer ends
    const std::string& request = peer.Request();
    EXPECT_EQ(request.rfind("POST /send/1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Content-Type: application/x-tunnel\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(request), std::string("\x03\x00\x01", 3));
    EXPECT_FALSE(post.waitObject->Wait(0));  // given back after every operation
    post.waitObject->Signal();
}

}  // namespace
