// Socket against a Python peer on loopback that the test starts: typed writes echoed back and
// read, a connection refused, a peer that closes in the middle of a number, a peer that stalls
// while the script writes, and a peer that floods while the script reads at its own pace.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "zvmglue/PlatformSocket.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglue/SocketGlue.h"

namespace {

// The peer process, started here and ended by its id.
class Peer {
public:
    Peer() {
        int out[2];
        if (pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl("/usr/bin/python3", "python3", QUENTH_SOCKET_PEER, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* stream = fdopen(out[0], "r");
        if (stream != nullptr && std::fscanf(stream, "%d", &m_port) != 1) m_port = 0;
        if (stream != nullptr) std::fclose(stream);
    }
    ~Peer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// A loopback port with nothing listening: bound, then closed again.
int UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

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

TEST(Socket, TypedValuesTravelToTheEchoPeerAndBack) {
    Peer peer;
    ASSERT_GT(peer.port(), 0);
    ScriptRun run = RunScripts(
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

TEST(Socket, RefusedAndHalfMessagesEndInTheirEvents) {
    Peer peer;
    ASSERT_GT(peer.port(), 0);
    ScriptRun run = RunScripts(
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
                     std::to_string(UnusedPort()) + ");\n",
                 peer.port())},
        DeliverUntil("close"));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"ioError 2031 127.0.0.1 false", "data 3 3", "eof 2030 3", "close false"}));
}

TEST(Socket, AStalledPeerNeitherBlocksWritesNorClose) {
    Peer peer;
    ASSERT_GT(peer.port(), 0);
    ScriptRun run = RunScripts({Program("var s: Socket = new Socket('127.0.0.1', port);\n"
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
    ScriptRun run = RunScripts(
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
    ASSERT_GT(peer.port(), 0);
    ScriptRun run = RunScripts(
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
                     std::to_string(UnusedPort()) + ");\n",
                 peer.port())},
        [](PlayerZvmCore* core) { DeliverWithTimersUntil(core, "done"); });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"250 20000", "ioError 2031", "securityError true false", "connect", "done true"}));
}

}  // namespace
