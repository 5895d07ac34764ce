// Socket against a Python peer on loopback that the test starts: typed writes echoed back and
// read, a connection refused, a peer that closes in the middle of a number, a peer that stalls
// while the script writes, and a peer that floods while the script reads at its own pace. Then
// the policy checks of remote content: a policy peer whose ports serve socket policy files and
// echo, with the movie on 127.0.0.1 connecting to localhost.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "RefusingPort.h"
#include "ScriptRunner.h"
#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/PlatformSocket.h"
#include "zvmglue/medianet/SocketGlue.h"

namespace {

// A peer process, started here with its arguments and ended by its id; it prints its ports.
class Peer {
public:
    explicit Peer(const char* script = QUENTH_SOCKET_PEER, std::vector<std::string> arguments = {}) {
        int out[2];
        if (pipe(out) != 0) return;
        std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(script)};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const size_t wanted = arguments.empty() ? 1 : arguments.size() - 1;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* stream = fdopen(out[0], "r");
        int port = 0;
        while (stream != nullptr && m_ports.size() < wanted && std::fscanf(stream, "%d", &port) == 1)
            m_ports.push_back(port);
        if (stream != nullptr) std::fclose(stream);
        if (m_ports.size() != wanted) m_ports.clear();
    }
    ~Peer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    int port(size_t index = 0) const { return index < m_ports.size() ? m_ports[index] : 0; }

private:
    pid_t m_pid = -1;
    std::vector<int> m_ports;
};

bool HasLine(const std::string& start) {
    for (const std::string& line : CurrentLines()) {
        if (line.rfind(start, 0) == 0) return true;
    }
    return false;
}

// Delivers the sockets' notices until the script traced a line starting with done, sleeping
// until some socket queues a new notice in between; the limit only ends a test that failed.
std::function<void(PlayerZvmCore*)> DeliverUntil(const std::string& done) {
    return [done](PlayerZvmCore* core) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            // Taken before delivering, so a notice queued meanwhile ends the wait at once.
            const uint64_t seen = PlatformSocket::NoticeCount();
            DeliverSocketNotices(core);
            if (HasLine(done)) break;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !PlatformSocket::WaitForNoticeAfter(seen, left)) break;
        }
        EXPECT_TRUE(HasLine(done)) << done;
    };
}

std::string Program(const std::string& body, int port) {
    std::string text = "import zorvel.net.Socket;\n"
                       "import zorvel.utils.ByteArray;\n"
                       "import zorvel.events.Event;\n"
                       "import zorvel.events.ProgressEvent;\n"
                       "import zorvel.events.IOErrorEvent;\n"
                       "var port: int = " +
                       std::to_string(port) + ";\n" + body;
    return text;
}

using Lines = std::vector<std::string>;

// Runs the programs as content of the given context (which lives through the run).
ScriptRun RunAs(const SecurityContext& context, const std::vector<std::string>& sources,
                const std::function<void(PlayerZvmCore*)>& before, const std::function<void(PlayerZvmCore*)>& after) {
    SecurityContext content = context;
    ScriptRunOptions options;
    options.collectBetween = false;
    options.before = [&](PlayerZvmCore* core) {
        core->SetContentSecurityContext(&content);
        if (before) before(core);
    };
    options.after = after;
    return RunPrograms(sources, options);
}

// Trusted local content: its sockets need no policy file.
ScriptRun RunTrusted(const std::vector<std::string>& sources, const std::function<void(PlayerZvmCore*)>& after) {
    SecurityContext trusted;
    trusted.sandboxType = SecurityContext::kLocalTrusted;
    return RunAs(trusted, sources, {}, after);
}

TEST(Socket, TypedValuesTravelToTheEchoPeerAndBack) {
    Peer peer;
    ASSERT_GT(peer.port(), 0);
    ScriptRun run = RunTrusted(
        {Program("var s: Socket = new Socket();\n"
                 "trace(s.connected, s.endian, s.objectEncoding);\n"
                 "s.addEventListener('connect', function(e: Event): void {\n"
                 "  trace('connect', s.connected);\n"
                 "  s.writeUTFBytes('E'); s.writeInt(-2); s.writeUTF('h\\u00e9llo');\n"
                 "  s.endian = 'littleEndian'; s.writeShort(0x0102); s.writeDouble(2.5);\n"
                 "  s.writeBoolean(true); s.flush();\n"
                 "});\n"
                 "s.addEventListener('socketData', function(e: ProgressEvent): void {\n"
                 "  if (s.bytesAvailable < 4 + 8 + 2 + 8 + 1) return;\n"
                 "  s.endian = 'bigEndian';\n"
                 "  trace(s.readInt(), s.readUTF());\n"
                 "  s.endian = 'littleEndian';\n"
                 "  trace(s.readShort(), s.readDouble(), s.readBoolean(), s.bytesAvailable);\n"
                 "  try { s.readInt(); } catch (err: Error) { trace('short', err.errorID); }\n"
                 "  s.close();\n"
                 "  try { s.bytesAvailable; } catch (err: Error) { trace('closed', err.errorID); }\n"
                 "});\n"
                 "try { s.endian = 'LITTLEENDIAN'; } catch (err: Error) { trace('endian', err.errorID); }\n"
                 "try { s.connect('127.0.0.1', 65536); } catch (err: Error) { trace('port', err.errorID); }\n"
                 "try { s.flush(); } catch (err: Error) { trace('flush', err.errorID); }\n"
                 "s.connect('127.0.0.1', port);\n",
                 peer.port())},
        DeliverUntil("closed"));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"false bigEndian 3", "endian 2008", "port 2003", "flush 2002", "connect true",
                                "-2 h\xC3\xA9llo", "258 2.5 true 0", "short 2030", "closed 2002"}));
}

TEST(Socket, MultiByteTextAndAMF0ObjectsMeetAPeersOwnCodecs) {
    Peer peer;
    ASSERT_GT(peer.port(), 0);
    ScriptRun run =
        RunTrusted({Program("var s: Socket = new Socket();\n"
                            "var text: String = '\\u65e5\\u672c\\u8a9e';\n"
                            "s.addEventListener('connect', function(e: Event): void {\n"
                            "  s.writeUTFBytes('J'); s.writeMultiByte(text, 'shift_jis'); s.writeByte(10); s.flush();\n"
                            "});\n"
                            "s.addEventListener('socketData', function(e: ProgressEvent): void {\n"
                            "  if (s.bytesAvailable < 4) return;\n"
                            "  var n: int = 6;\n"
                            "  if (s.bytesAvailable < 4 + n + 24) return;\n"
                            "  trace(s.readInt(), s.readMultiByte(n, 'unicode') == text);\n"
                            "  s.objectEncoding = 0;\n"
                            "  var list: Array = s.readObject();\n"
                            "  trace(list.length, list[0].a, list[0] === list[1], s.bytesAvailable);\n"
                            "  s.close();\n"
                            "  trace('closed');\n"
                            "});\n"
                            "s.connect('127.0.0.1', port);\n",
                            peer.port())},
                   DeliverUntil("closed"));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // The peer decoded the Shift_JIS bytes as the same three characters.
    EXPECT_EQ(run.lines, (Lines{"6 true", "2 1.5 true 0", "closed"}));
}

TEST(Socket, RefusedAndHalfMessagesEndInTheirEvents) {
    Peer peer;
    RefusingPort nobody;
    ASSERT_GT(peer.port(), 0);
    ScriptRun run = RunTrusted(
        {Program("var refused: Socket = new Socket();\n"
                 "var half: Socket = new Socket();\n"
                 "function onRefused(e: IOErrorEvent): void {\n"
                 "  trace('ioError', e.errorID, e.text, refused.connected);\n"
                 "  half.connect('127.0.0.1', port);\n"
                 "}\n"
                 "function onHalfConnect(e: Event): void { half.writeUTFBytes('H'); half.flush(); }\n"
                 "function onHalfData(e: ProgressEvent): void {\n"
                 "  trace('data', e.bytesLoaded, half.bytesAvailable);\n"
                 "  try { half.readInt(); } catch (err: Error) { trace('eof', err.errorID, half.bytesAvailable); }\n"
                 "}\n"
                 "function onHalfClose(e: Event): void { trace('close', half.connected); }\n"
                 "refused.addEventListener('ioError', onRefused);\n"
                 "half.addEventListener('connect', onHalfConnect);\n"
                 "half.addEventListener('socketData', onHalfData);\n"
                 "half.addEventListener('close', onHalfClose);\n"
                 "refused.connect('127.0.0.1', " +
                     std::to_string(nobody.port()) + ");\n",
                 peer.port())},
        DeliverUntil("close"));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"ioError 2031 127.0.0.1 false", "data 3 3", "eof 2030 3", "close false"}));
}

// How a connection ends decides its event: a reset by the peer is an "ioError", not a "close"; a
// close() while the attempt is still under way (here: remote content waiting on the host's
// policy) reports the failed attempt inside close() itself.
TEST(Socket, AResetAndACloseWhileConnectingEndInAnIOError) {
    Peer peer;
    ASSERT_GT(peer.port(), 0);
    const std::string ends = "s.addEventListener('close', function(e: Event): void { trace('close'); });\n"
                             "s.addEventListener('ioError', function(e: IOErrorEvent): void {\n"
                             "  trace('ioError', e.errorID, e.text, s.connected);\n"
                             "});\n";
    ScriptRun reset = RunTrusted({Program("var s: Socket = new Socket('127.0.0.1', port);\n"
                                          "s.addEventListener('connect', function(e: Event): void {\n"
                                          "  s.writeUTFBytes('R'); s.flush();\n"
                                          "});\n" +
                                              ends,
                                          peer.port())},
                                 DeliverUntil("ioError"));
    ASSERT_TRUE(reset.booted);
    EXPECT_EQ(reset.lines, (Lines{"ioError 2031 127.0.0.1 false"}));

    SecurityContext remote;
    remote.sandboxType = SecurityContext::kRemote;
    remote.url = "http://127.0.0.1/movie.dwz";
    ScriptRun connecting =
        RunAs(remote,
              {Program("var s: Socket = new Socket();\n" + ends +
                           "s.connect('127.0.0.1', port);\n"
                           "s.close();\n"
                           "trace('closed', s.connected);\n"
                           "try { s.close(); } catch (err: Error) { trace('again', err.errorID); }\n",
                       peer.port())},
              {}, {});
    ASSERT_TRUE(connecting.booted);
    EXPECT_EQ(connecting.uncaught, 0);
    EXPECT_EQ(connecting.lines, (Lines{"ioError 2031 127.0.0.1 false", "closed false", "again 2002"}));
}

TEST(Socket, AStalledPeerNeitherBlocksWritesNorClose) {
    Peer peer;
    ASSERT_GT(peer.port(), 0);
    ScriptRun run = RunTrusted({Program("var s: Socket = new Socket('127.0.0.1', port);\n"
                                        "s.addEventListener('connect', function(e: Event): void {\n"
                                        "  s.writeUTFBytes('S');\n"
                                        "  var block: ByteArray = new ByteArray(); block.length = 1048576;\n"
                                        "  for (var i: int = 0; i < 32; i++) s.writeBytes(block);\n"
                                        "  s.flush();\n"
                                        "  trace('written', s.bytesPending > 0, s.bytesAvailable);\n"
                                        "  s.close();\n"
                                        "  trace('closed', s.connected);\n"
                                        "});\n",
                                        peer.port())},
                               DeliverUntil("closed"));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"written true 0", "closed false"}));
}

TEST(Socket, AFloodIsReadInOrderAtTheScriptsPaceWithinTheInputBound) {
    Peer peer;
    ASSERT_GT(peer.port(), 0);
    ScriptRun run = RunTrusted(
        {Program("var s: Socket = new Socket('127.0.0.1', port);\n"
                 "var total: int = 0; var most: uint = 0; var ok: Boolean = true;\n"
                 "var chunk: ByteArray = new ByteArray();\n"
                 "s.addEventListener('connect', function(e: Event): void { s.writeUTFBytes('F'); s.flush(); });\n"
                 "function take(limit: uint): void {\n"
                 "  if (s.bytesAvailable > most) most = s.bytesAvailable;\n"
                 "  var n: uint = s.bytesAvailable < limit ? s.bytesAvailable : limit;\n"
                 "  chunk.length = 0; if (n > 0) s.readBytes(chunk, 0, n);\n"
                 "  for (var i: int = 0; i < n; i++) if (chunk[i] != (total + i) % 251) ok = false;\n"
                 "  total += n;\n"
                 "}\n"
                 "s.addEventListener('socketData', function(e: ProgressEvent): void { take(4096); });\n"
                 "s.addEventListener('close', function(e: Event): void {\n"
                 "  take(" +
                     std::to_string(SocketConnection::kInputLimit) +
                     ");\n"
                     "  trace('flood', total, ok, most <= " +
                     std::to_string(SocketConnection::kInputLimit) +
                     ");\n"
                     "});\n",
                 peer.port())},
        [](PlayerZvmCore* core) {
            // The script reads 4096 bytes a delivery; the rest waits, bounded, until it does.
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!HasLine("flood") && std::chrono::steady_clock::now() < limit) DeliverSocketNotices(core);
            EXPECT_TRUE(HasLine("flood"));
        });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"flood 8388608 true true"}));
}

// Delivers the sockets' notices and fires the player's due timers until the script traced a line
// starting with done; the wait between rounds ends early when a socket queues a notice.
void DeliverWithTimersUntil(PlayerZvmCore* core, const std::string& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!HasLine(done) && std::chrono::steady_clock::now() < limit) {
        const uint64_t seen = PlatformSocket::NoticeCount();
        DeliverSocketNotices(core);
        if (IntervalMgr* intervals = core->player()->intervals) intervals->DoIntervals();
        if (HasLine(done)) break;
        // A timer comes due by the player's clock, which queues no notice: look again soon.
        PlatformSocket::WaitForNoticeAfter(seen, std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(HasLine(done)) << done;
}

TEST(Socket, TheTimeOutReportsASocketThatIsNotConnectedByThen) {
    Peer peer;
    RefusingPort nobody;
    ASSERT_GT(peer.port(), 0);
    ScriptRun run = RunTrusted(
        {Program("import zorvel.events.SecurityErrorEvent;\n"
                 "import zorvel.events.TimerEvent;\n"
                 "import zorvel.utils.Timer;\n"
                 "var refused: Socket = new Socket();\n"
                 "var good: Socket = new Socket();\n"
                 "refused.timeout = 100; good.timeout = 250;\n"
                 "trace(refused.timeout, new Socket().timeout);\n"
                 "refused.addEventListener('ioError', function(e: IOErrorEvent): void { trace('ioError', "
                 "e.errorID); });\n"
                 "refused.addEventListener('securityError', function(e: SecurityErrorEvent): void {\n"
                 "  trace('securityError', e.text.indexOf('Error #2048') == 0, refused.connected);\n"
                 "  good.connect('127.0.0.1', port);\n"
                 "});\n"
                 // Connected before its time-out: the timer fires and reports nothing.
                 "good.addEventListener('securityError', function(e: Event): void { trace('not for good'); });\n"
                 "good.addEventListener('connect', function(e: Event): void {\n"
                 "  trace('connect');\n"
                 "  var wait: Timer = new Timer(600, 1);\n"
                 "  wait.addEventListener(TimerEvent.TIMER, function(e: TimerEvent): void {\n"
                 "    trace('done', good.connected); good.close();\n"
                 "  });\n"
                 "  wait.start();\n"
                 "});\n"
                 "refused.connect('127.0.0.1', " +
                     std::to_string(nobody.port()) + ");\n",
                 peer.port())},
        [](PlayerZvmCore* core) { DeliverWithTimersUntil(core, "done"); });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"250 20000", "ioError 2031", "securityError true false", "connect", "done true"}));
}

// The process's globals for the time of one test, with the administrator's settings it sets.
class AdminGlobals : public CoreGlobals {
public:
    AdminGlobals() { SetInstance(this); }
    ~AdminGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

TEST(Socket, WithSocketsDisabledOnlyTheListedHostsAreReached) {
    Peer peer;
    ASSERT_GT(peer.port(), 0);
    AdminGlobals globals;
    globals.mutableSettings().disableSockets = true;
    globals.mutableSettings().enableSocketsTo = {"LocalHost"};
    ScriptRun run = RunTrusted(
        {Program("import zorvel.events.SecurityErrorEvent;\n"
                 "var refused: Socket = new Socket();\n"
                 "var listed: Socket = new Socket();\n"
                 "refused.addEventListener('securityError', function(e: SecurityErrorEvent): void {\n"
                 "  trace('securityError', e.errorID, refused.connected);\n"
                 "  listed.connect('localhost', port);\n"
                 "});\n"
                 "listed.addEventListener('connect', function(e: Event): void { trace('connect'); listed.close(); });\n"
                 "refused.connect('127.0.0.1', port);\n"
                 "try { refused.flush(); } catch (err: Error) { trace('dropped', err.errorID); }\n",
                 peer.port())},
        DeliverUntil("connect"));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // The refusal comes at once, inside connect, not at the time-out.
    EXPECT_EQ(run.lines, (Lines{"securityError 2048 false", "dropped 2002", "connect"}));
}

// ---- Policy checks of remote content.

const char* const kMovieUrl = "http://127.0.0.1/movie.dwz";

std::string Policy(const std::string& rules) { return "<cross-domain-policy>" + rules + "</cross-domain-policy>"; }
std::string AllowFrom(const std::string& domain, const std::string& ports) {
    return "<allow-access-from domain=\"" + domain + "\" to-ports=\"" + ports + "\"/>";
}
std::string SiteControl(const std::string& meta) {
    return "<site-control permitted-cross-domain-policies=\"" + meta + "\"/>";
}

// What one connect to localhost came to, with what the policy peer and the player's trace saw.
struct PolicyOutcome {
    Lines lines;
    std::vector<std::string> asked;    // the peer's ports asked for a policy, in order, as "master"/"target"
    std::vector<std::string> blocked;  // the player's refusal lines
    bool masterTimedOut = false;
};

// How the script reaches its target: the echo port, a port where nothing listens, the echo port
// after naming its policy with loadPolicyFile; or, with localhost's policy read from 127.0.0.2,
// the echo port on 127.0.0.1 or on 127.0.0.2; or the echo port by a second connect made while the
// first still waits for its policy.
enum class Target {
    kEcho,
    kNothingListens,
    kEchoNamedPolicy,
    kPolicyFromAnotherAddress,
    kEchoAtThePolicysAddress,
    kEchoConnectedTwice
};

// A non-blocking TCP connection to a loopback address, as the policy loader opens them.
int ConnectNonBlocking(const char* address, int32_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// The script's time-out when the connection is refused: it ends the run with the security error.
// A connection expected to go through keeps the default 20 s, so a loaded machine does not make
// the time-out strike first.
constexpr uint32_t kRefusalTimeoutMs = 1500;
constexpr uint32_t kDefaultTimeoutMs = 20000;

// The peer serves the master policy (or stays silent) on one port and echoes on another that
// answers policy requests with targetPolicy. The script connects to localhost, sends "hi" and
// closes once it is echoed.
PolicyOutcome ConnectThroughPolicies(const std::string& masterRole, const std::string& targetPolicy,
                                     Target how = Target::kEcho, uint32_t timeoutMs = kDefaultTimeoutMs) {
    PolicyOutcome outcome;
    char logName[] = "/tmp/quenth-policy-peer-XXXXXX";
    const int logFd = mkstemp(logName);
    EXPECT_GE(logFd, 0);
    close(logFd);
    {
        const bool echoElsewhere = how == Target::kEchoAtThePolicysAddress;
        const bool elsewhere = how == Target::kPolicyFromAnotherAddress || echoElsewhere;
        std::vector<std::string> peerArguments = {logName, (elsewhere ? "@127.0.0.2 " : "") + masterRole,
                                                  (echoElsewhere ? "@127.0.0.2 echo:" : "echo:") + targetPolicy};
        // A policy the script names, on a port of its own: it lets every port be reached.
        if (how == Target::kEchoNamedPolicy) peerArguments.push_back("policy:" + Policy(AllowFrom("*", "*")));
        Peer peer(QUENTH_POLICY_PEER, peerArguments);
        const int masterPort = peer.port(0);
        const int echoPort = peer.port(1);
        EXPECT_GT(echoPort, 0);
        if (echoPort == 0) return outcome;
        RefusingPort nobody;
        const int target = how == Target::kNothingListens ? nobody.port() : echoPort;
        SecurityContext remote;
        remote.sandboxType = SecurityContext::kRemote;
        remote.url = kMovieUrl;
        std::string body =
            "import zorvel.events.SecurityErrorEvent;\n"
            "var s: Socket = new Socket();\n"
            "s.timeout = " +
            std::to_string(timeoutMs) +
            ";\n"
            "s.addEventListener('connect', function(e: Event): void { s.writeUTFBytes('hi'); s.flush(); });\n"
            "s.addEventListener('socketData', function(e: ProgressEvent): void {\n"
            "  if (s.bytesAvailable < 2) return;\n"
            "  var text: String = s.readUTFBytes(2); s.close(); trace('end echo', text);\n"
            "});\n"
            "s.addEventListener('ioError', function(e: IOErrorEvent): void { trace('end ioError', e.errorID); });\n"
            "s.addEventListener('securityError', function(e: SecurityErrorEvent): void {\n"
            "  trace('end securityError', e.text.indexOf('localhost:' + port) > 0, s.connected);\n"
            "});\n"
            "s.connect('localhost', port);\n";
        if (how == Target::kEchoConnectedTwice) body += "s.connect('localhost', port);\n";
        // The script names the third port's policy before it connects.
        if (how == Target::kEchoNamedPolicy)
            body = "import zorvel.system.Security;\nSecurity.loadPolicyFile('xmlsocket://localhost:" +
                   std::to_string(peer.port(2)) + "');\n" + body;
        ScriptRun run = RunAs(
            remote, {Program(body, target)},
            [&](PlayerZvmCore* core) {
                PolicyFileManager* files = core->player()->PolicyFiles();
                files->SetSocketMasterPort(masterPort);
                files->SetTraceSink([&](const std::string& line) { outcome.blocked.push_back(line); });
                if (elsewhere)
                    files->socketLoader().SetConnector(
                        [](const std::string&, int32_t port, bool) { return ConnectNonBlocking("127.0.0.2", port); });
            },
            [&](PlayerZvmCore* core) {
                auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!HasLine("end") && std::chrono::steady_clock::now() < limit) {
                    const uint64_t seen = PlatformSocket::NoticeCount();
                    core->player()->StepPolicyFiles(0);
                    DeliverSocketNotices(core);
                    if (IntervalMgr* intervals = core->player()->intervals) intervals->DoIntervals();
                    if (HasLine("end")) break;
                    // Policy connections and timers queue no notice: look again soon.
                    PlatformSocket::WaitForNoticeAfter(seen, std::chrono::milliseconds(5));
                }
                EXPECT_TRUE(HasLine("end"));
                SocketPolicyLoader& loader = core->player()->PolicyFiles()->socketLoader();
                outcome.masterTimedOut = loader.TimedOut(loader.Find("localhost", masterPort));
                // This player has no stage whose teardown would release them.
                core->player()->ReleasePolicyFiles();
            });
        EXPECT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0);
        outcome.lines = run.lines;
        FILE* log = std::fopen(logName, "r");
        int asked = 0;
        while (log != nullptr && std::fscanf(log, "asked %d\n", &asked) == 1)
            outcome.asked.push_back(asked == masterPort ? "master" : asked == echoPort ? "target" : "other");
        if (log != nullptr) std::fclose(log);
    }
    std::remove(logName);
    return outcome;
}

const std::string kRefusal = "[security] Blocking insecure request for xmlsocket://localhost:";

bool BlockedOnce(const PolicyOutcome& outcome) {
    return outcome.blocked.size() == 1 && outcome.blocked[0].rfind(kRefusal, 0) == 0 &&
           outcome.blocked[0].find("requested by http://127.0.0.1/movie.dwz") != std::string::npos;
}

TEST(SocketPolicy, TheMasterPolicyDecidesTheConnection) {
    struct Row {
        const char* name;
        std::string master;
        bool connects;
    };
    const std::vector<Row> rows = {
        {"any domain, any port", "policy:" + Policy(AllowFrom("*", "*")), true},
        {"the movie's host, a range holding the port", "policy:" + Policy(AllowFrom("127.0.0.1", "1024-65535")), true},
        {"another domain only", "policy:" + Policy(AllowFrom("example.org", "*")), false},
        {"a malformed file", "policy:<cross-domain-policy>" + AllowFrom("*", "*"), false},
        {"text between the rules", "policy:" + Policy(AllowFrom("*", "*") + "junk"), false},
        {"not a policy at all", "policy:HTTP/1.1 400 Bad Request\r\n", false},
        {"none: not even the master counts", "policy:" + Policy(SiteControl("none") + AllowFrom("*", "*")), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PolicyOutcome outcome =
            ConnectThroughPolicies(row.master, "", Target::kEcho, row.connects ? kDefaultTimeoutMs : kRefusalTimeoutMs);
        if (row.connects) {
            EXPECT_EQ(outcome.lines, (Lines{"end echo hi"}));
            EXPECT_TRUE(outcome.blocked.empty());
        } else {
            EXPECT_EQ(outcome.lines, (Lines{"end securityError true false"}));
            EXPECT_TRUE(BlockedOnce(outcome));
        }
        // The master policy is asked for first; only the allowed connection reaches the echo port.
        ASSERT_FALSE(outcome.asked.empty());
        EXPECT_EQ(outcome.asked[0], "master");
    }
}

TEST(SocketPolicy, APortOutsideTheAllowedRangeIsRefused) {
    // The rule names another port; the target port's own policy would allow it, but master-only
    // keeps that from counting.
    const PolicyOutcome outcome =
        ConnectThroughPolicies("policy:" + Policy(SiteControl("master-only") + AllowFrom("*", "1024")),
                               Policy(AllowFrom("*", "*")), Target::kEcho, kRefusalTimeoutMs);
    EXPECT_EQ(outcome.lines, (Lines{"end securityError true false"}));
    EXPECT_TRUE(BlockedOnce(outcome));
    EXPECT_EQ(outcome.asked, (std::vector<std::string>{"master"}));
}

TEST(SocketPolicy, WhileTheMasterLetsEveryFileCountTheTargetPortsOwnPolicyDecides) {
    struct Row {
        const char* name;
        std::string meta;  // the master's site-control, or none
        std::string targetPolicy;
        bool connects;
    };
    // by-content-type means nothing to socket policies: the default, every file counts, applies.
    const std::vector<Row> rows = {
        {"no site-control, the target allows", "", Policy(AllowFrom("*", "*")), true},
        {"by-content-type, the target allows", SiteControl("by-content-type"), Policy(AllowFrom("*", "*")), true},
        {"all, the target refuses", SiteControl("all"), Policy(AllowFrom("example.org", "*")), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PolicyOutcome outcome =
            ConnectThroughPolicies("policy:" + Policy(row.meta + AllowFrom("*", "1024")), row.targetPolicy,
                                   Target::kEcho, row.connects ? kDefaultTimeoutMs : kRefusalTimeoutMs);
        EXPECT_EQ(outcome.lines, row.connects ? Lines{"end echo hi"} : Lines{"end securityError true false"});
        EXPECT_EQ(outcome.asked, (std::vector<std::string>{"master", "target"}));
        EXPECT_EQ(outcome.blocked.size(), row.connects ? 0u : 1u);
    }
}

TEST(SocketPolicy, ASilentPolicyServerTimesOutAndTheConnectionIsRefused) {
    // The script's own time-out runs longer than the policy's three seconds.
    const PolicyOutcome outcome = ConnectThroughPolicies("silent", "", Target::kEcho, 4000);
    EXPECT_TRUE(outcome.masterTimedOut);
    EXPECT_EQ(outcome.lines, (Lines{"end securityError true false"}));
    EXPECT_TRUE(BlockedOnce(outcome));
}

TEST(SocketPolicy, AnAllowedConnectionToAnAddressThatDoesNotAnswerEndsInOneIOError) {
    // The policy allows every port; nothing listens at the target. The connection to the pinned
    // address fails, the attempt by name is checked again and fails too.
    const PolicyOutcome outcome =
        ConnectThroughPolicies("policy:" + Policy(AllowFrom("*", "*")), "", Target::kNothingListens);
    EXPECT_EQ(outcome.lines, (Lines{"end ioError 2031"}));
    EXPECT_TRUE(outcome.blocked.empty());
    EXPECT_EQ(outcome.asked, (std::vector<std::string>{"master"}));
}

TEST(SocketPolicy, TheSocketConnectsWhereThePolicyCameFromAndByNameWhenThatFails) {
    // The policy connection for localhost reaches 127.0.0.2, so the connection is pinned there
    // (localhost itself is 127.0.0.1): an echo port on 127.0.0.2 is reached through the pin; one
    // on 127.0.0.1 only is reached by the attempt by name after the pinned address refused.
    for (Target how : {Target::kEchoAtThePolicysAddress, Target::kPolicyFromAnotherAddress}) {
        SCOPED_TRACE(how == Target::kEchoAtThePolicysAddress ? "pinned" : "by name");
        const PolicyOutcome outcome = ConnectThroughPolicies("policy:" + Policy(AllowFrom("*", "*")), "", how);
        EXPECT_EQ(outcome.lines, (Lines{"end echo hi"}));
        EXPECT_TRUE(outcome.blocked.empty());
        EXPECT_EQ(outcome.asked, (std::vector<std::string>{"master"}));
    }
}

TEST(SocketPolicy, ASecondConnectWhileThePolicyLoadsDropsTheFirstAttemptWithoutEvents) {
    const PolicyOutcome outcome =
        ConnectThroughPolicies("policy:" + Policy(AllowFrom("*", "*")), "", Target::kEchoConnectedTwice);
    EXPECT_EQ(outcome.lines, (Lines{"end echo hi"}));
    // Both attempts waited on the one master file.
    EXPECT_EQ(outcome.asked, (std::vector<std::string>{"master"}));
}

TEST(SocketPolicy, ASocketPolicyScriptNamedIsReadWhenTheMasterLetsItCount) {
    // Neither the master nor the target port's own file lets the script in; the file it named on
    // a third port does.
    const PolicyOutcome outcome = ConnectThroughPolicies(
        "policy:" + Policy(AllowFrom("*", "1024")), Policy(AllowFrom("example.com", "*")), Target::kEchoNamedPolicy);
    EXPECT_EQ(outcome.lines, (Lines{"end echo hi"}));
    EXPECT_NE(std::find(outcome.asked.begin(), outcome.asked.end(), "other"), outcome.asked.end());
}

}  // namespace
