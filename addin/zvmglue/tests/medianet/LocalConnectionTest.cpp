// LocalConnection through the real local-connection block (System V shared memory under a named
// semaphore, on a key and name of this test alone): calls between two players in two processes,
// with their status events, a refused sender, a failing handler, two connections of one player,
// the user's own block, an older player's AMF0 calls played by hand, and the argument errors.
// Nothing is left in the system's tables afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LegacyLcPeer.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/lcexchangedata/LcSharedSegment.h"
#include "core/localconnection/LcMessageHeader.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LocalConnectionGlue.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kFailureBoundMs = 30000;
// The player serves its local connections at 60 ticks a second.
constexpr long kTickNanoseconds = 16666667;

bool HasLine(const std::string& start) {
    for (const std::string& line : CurrentLines())
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

size_t CountLines(const std::string& start) {
    size_t count = 0;
    for (const std::string& line : CurrentLines())
        if (line.rfind(start, 0) == 0) ++count;
    return count;
}

// Ticks the host's local connections, as its idle step does, until `done` holds; the bound only
// ends a test that failed.
void TickUntil(PlayerZvmCore* core, const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFailureBoundMs);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        if (IdleLocalConnections(core)) continue;
        const timespec tick{0, kTickNanoseconds};
        nanosleep(&tick, nullptr);
    }
}

class LocalConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pid = static_cast<unsigned>(getpid() & 0xFFFF);
        m_config.ownBlocks = true;
        m_config.sharedKey = static_cast<key_t>(0x514C0000u | pid);
        m_config.sharedSemaphore = "quenth-lc-glue-" + std::to_string(getpid());
        m_config.perUserKey = static_cast<key_t>(0x514D0000u | pid);
        m_config.perUserSemaphore = "quenth-lc-glue-user-" + std::to_string(getpid());
    }
    void TearDown() override {
        sem_unlink(("/" + m_config.sharedSemaphore).c_str());
        sem_unlink(("/" + m_config.perUserSemaphore).c_str());
        for (const key_t key : {m_config.sharedKey, m_config.perUserKey}) {
            const int left = shmget(key, 0, 0);
            if (left >= 0) shmctl(left, IPC_RMID, nullptr);
            EXPECT_LT(left, 0) << "a segment was left behind";
        }
    }

    ScriptRunOptions Options(SecurityContext* context, std::function<void(PlayerZvmCore*)> after) {
        ScriptRunOptions options;
        options.collectBetween = false;
        options.before = [this, context](PlayerZvmCore* core) {
            core->SetContentSecurityContext(context);
            ConfigureLocalConnections(core, m_config);
        };
        options.after = std::move(after);
        return options;
    }

    // The receiving player in a process of its own: it runs the program, says it is ready, ticks
    // until it traced a line starting with `done`, and sends its lines back.
    struct Receiver {
        pid_t pid = -1;
        int ready = -1;
        int lines = -1;
    };
    Receiver StartReceiver(const std::string& program, const std::string& url, const std::string& done) {
        int ready[2];
        int lines[2];
        Receiver receiver;
        if (pipe(ready) != 0 || pipe(lines) != 0) return receiver;
        receiver.pid = fork();
        if (receiver.pid == 0) {
            close(ready[0]);
            close(lines[0]);
            SecurityContext context;
            context.url = url;
            ScriptRun run = RunPrograms({program}, Options(&context, [&](PlayerZvmCore* core) {
                                            const char byte = 'R';
                                            if (write(ready[1], &byte, 1) != 1) return;
                                            TickUntil(core, [&] { return HasLine(done); });
                                        }));
            std::string text = std::to_string(run.uncaught) + "\n";
            for (const std::string& line : run.lines) text += line + "\n";
            const ssize_t written = write(lines[1], text.data(), text.size());
            _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
        }
        close(ready[1]);
        close(lines[1]);
        receiver.ready = ready[0];
        receiver.lines = lines[0];
        return receiver;
    }
    static bool WaitReady(const Receiver& receiver) {
        pollfd wait{receiver.ready, POLLIN, 0};
        char byte = 0;
        return poll(&wait, 1, kFailureBoundMs) == 1 && read(receiver.ready, &byte, 1) == 1 && byte == 'R';
    }
    // The receiver's uncaught-error count, then its lines.
    static Lines Finish(Receiver& receiver) {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(receiver.lines, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
        int status = 0;
        waitpid(receiver.pid, &status, 0);
        close(receiver.ready);
        close(receiver.lines);
        Lines out;
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return out;
    }

    // One call of hello from a sender at senderUrl to a receiver at www.receiver.com whose
    // script first runs grants; the sender's lines, then the receiver's once it traced done.
    std::pair<Lines, Lines> CallHello(const std::string& grants, const char* senderUrl, const char* done);

    LocalConnectionHostConfig m_config;
};

const char kImports[] = "import zorvel.net.LocalConnection;\n"
                        "import zorvel.events.StatusEvent;\n"
                        "import zorvel.events.AsyncErrorEvent;\n"
                        "import zorvel.events.SecurityErrorEvent;\n";

TEST_F(LocalConnectionTest, CallsTravelBetweenTwoProcessesAndEachSendReportsItsOutcome) {
    Receiver receiver = StartReceiver(
        std::string(kImports) +
            "var lc: LocalConnection = new LocalConnection();\n"
            "var c: Object = {};\n"
            "c.hello = function(a: *, b: *, o: *): void { trace('hello', a, b, o.k, o.list.join(',')); };\n"
            "c.fail = function(): void { throw new Error('bad'); };\n"
            "lc.client = c;\n"
            "lc.allowDomain('www.sender.org');\n"
            "lc.addEventListener('asyncError', function(e: AsyncErrorEvent): void {\n"
            "  trace('asyncError', e.errorID, e.text, (e.error as Error).message);\n"
            "});\n"
            "lc.connect('_quenthTest');\n"
            "trace(lc.domain, lc.client == c);\n",
        "http://www.receiver.com/r.dwz", "asyncError");
    ASSERT_GT(receiver.pid, 0);
    ASSERT_TRUE(WaitReady(receiver));
    SecurityContext context;
    context.url = "http://www.sender.org/s.dwz";
    ScriptRun sender = RunPrograms(
        {std::string(kImports) + "var lc: LocalConnection = new LocalConnection();\n"
                                 "lc.addEventListener('status', function(e: StatusEvent): void {\n"
                                 "  trace('status', e.level, e.code == '');\n"
                                 "});\n"
                                 "lc.send('_quenthTest', 'hello', 1.5, 'two', {k: 'v', list: [1, 2]});\n"
                                 "lc.send('_quenthTest', 'fail');\n"
                                 "lc.send('_nobodyListens', 'hello');\n"},
        Options(&context, [](PlayerZvmCore* core) { TickUntil(core, [] { return CountLines("status") == 3; }); }));
    ASSERT_TRUE(sender.booted);
    EXPECT_EQ(sender.uncaught, 0);
    EXPECT_EQ(sender.lines, (Lines{"status status true", "status status true", "status error true"}));
    EXPECT_EQ(Finish(receiver),
              (Lines{"0", "www.receiver.com true", "hello 1.5 two v 1,2", "asyncError 2095 fail bad"}));
}

std::pair<Lines, Lines> LocalConnectionTest::CallHello(const std::string& grants, const char* senderUrl,
                                                       const char* done) {
    Receiver receiver =
        StartReceiver(std::string(kImports) +
                          "var lc: LocalConnection = new LocalConnection();\n"
                          "lc.client = {hello: function(): void { trace('called'); }};\n" +
                          grants +
                          "lc.addEventListener('securityError', function(e: SecurityErrorEvent): void {\n"
                          "  trace('securityError', e.errorID);\n"
                          "});\n"
                          "lc.connect('_quenthTest');\n",
                      "http://www.receiver.com/r.dwz", done);
    if (receiver.pid <= 0 || !WaitReady(receiver)) {
        ADD_FAILURE() << "no receiver";
        return {};
    }
    SecurityContext context;
    context.url = senderUrl;
    ScriptRun sender =
        RunPrograms({std::string(kImports) + "var lc: LocalConnection = new LocalConnection();\n"
                                             "lc.addEventListener('status', function(e: StatusEvent): void {\n"
                                             "  trace('status', e.level);\n"
                                             "});\n"
                                             "lc.send('_quenthTest', 'hello');\n"},
                    Options(&context, [](PlayerZvmCore* core) { TickUntil(core, [] { return HasLine("status"); }); }));
    EXPECT_TRUE(sender.booted);
    return {sender.lines, Finish(receiver)};
}

TEST_F(LocalConnectionTest, ASenderOfAnotherDomainIsRefusedWithASecurityError) {
    const auto [sender, receiver] = CallHello("", "http://www.sender.org/s.dwz", "securityError");
    // The block took the message: the refusal is the receiver's to report.
    EXPECT_EQ(sender, (Lines{"status status"}));
    EXPECT_EQ(receiver, (Lines{"0", "securityError 2047"}));
}

// A domain granted as an IP literal in another spelling admits the sender at that address.
TEST_F(LocalConnectionTest, AGrantedIpLiteralIsComparedInItsCanonicalForm) {
    const auto [sender, receiver] = CallHello("lc.allowDomain('[0:0:0:0:0:0:0:1]');\n", "http://[::1]/s.dwz", "called");
    EXPECT_EQ(sender, (Lines{"status status"}));
    EXPECT_EQ(receiver, (Lines{"0", "called"}));
}

// The player's telemetry as the names of its spans.
class SpanNames final : public zvm::PlayerTelemetry {
public:
    SpanNames() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
    Lines names;
};

// Each call a client takes is a telemetry span, and so is each round of the shared block.
TEST_F(LocalConnectionTest, NamesTakeTheSuperdomainAndOnePlayerCanCallItself) {
    SecurityContext context;
    context.url = "http://a.b.example.com/m.dwz";
    SpanNames spans;
    ScriptRun run = RunPrograms(
        {std::string(kImports) +
         "var listener: LocalConnection = new LocalConnection();\n"
         "listener.client = {ping: function(n: int): void { trace('ping', n); }};\n"
         "listener.connect('chat');\n"
         "var other: LocalConnection = new LocalConnection();\n"
         "try { other.connect('chat'); } catch (e: Error) { trace('taken', e.errorID); }\n"
         "var sender: LocalConnection = new LocalConnection();\n"
         "sender.addEventListener('status', function(e: StatusEvent): void { trace('status', e.level); });\n"
         "sender.send('example.com:chat', 'ping', 1);\n"
         "sender.send('chat', 'ping', 2);\n"
         "sender.send('b.example.com:chat', 'ping', 3);\n"
         "trace(listener.domain);\n"},
        Options(&context, [&spans](PlayerZvmCore* core) {
            core->player()->telemetry = &spans;
            TickUntil(core, [] { return CountLines("status") == 3; });
            core->player()->telemetry = nullptr;
        }));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"taken 2082", "a.b.example.com", "status status", "ping 1", "status status", "ping 2",
                                "status error"}));
    EXPECT_EQ(std::count(spans.names.begin(), spans.names.end(), ".as.localconnectioncallback"), 2);
    EXPECT_GE(std::count(spans.names.begin(), spans.names.end(), ".network.localconnection.idle"), 1);
    EXPECT_EQ(spans.nesting, 0);
}

// A connection whose object is garbage gives its name up to a new connection at once, without
// waiting for a tick: connect frees such objects when the name is taken.
TEST_F(LocalConnectionTest, AGarbageConnectionsNameGoesToTheNextConnect) {
    SecurityContext context;
    context.url = "http://a.example.com/m.dwz";
    ScriptRun run =
        RunPrograms({std::string(kImports) +
                     "function listen(): void { new LocalConnection().connect('_reused'); }\n"
                     "listen();\n"
                     "var live: LocalConnection = new LocalConnection();\n"
                     "live.connect('_held');\n"
                     "var again: LocalConnection = new LocalConnection();\n"
                     "try { again.connect('_reused'); trace('reused'); } catch (e: Error) { trace(e.errorID); }\n"
                     "var other: LocalConnection = new LocalConnection();\n"
                     "try { other.connect('_held'); } catch (e: Error) { trace('held', e.errorID); }\n"},
                    Options(&context, [](PlayerZvmCore*) {}));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"reused", "held 2082"}));
}

TEST_F(LocalConnectionTest, PerUserConnectionsLiveInTheUsersOwnBlock) {
    SecurityContext context;
    context.url = "http://www.example.com/m.dwz";
    ScriptRun run = RunPrograms(
        {std::string(kImports) +
         "var mine: LocalConnection = new LocalConnection();\n"
         "mine.isPerUser = true;\n"
         "mine.client = {ping: function(s: String): void { trace('ping', s); }};\n"
         "mine.connect('_mine');\n"
         "var senders: Array = [];\n"
         "function sender(perUser: Boolean): LocalConnection {\n"
         "  var lc: LocalConnection = new LocalConnection();\n"
         "  // A collected sender hears no status: the script keeps both.\n"
         "  senders.push(lc);\n"
         "  lc.isPerUser = perUser;\n"
         "  lc.addEventListener('status', function(e: StatusEvent): void { trace('status', perUser, e.level); });\n"
         "  return lc;\n"
         "}\n"
         "sender(false).send('_mine', 'ping', 'shared');\n"
         "sender(true).send('_mine', 'ping', 'user');\n"},
        Options(&context, [](PlayerZvmCore* core) {
            TickUntil(core, [] { return CountLines("status") == 2 && HasLine("ping"); });
        }));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // The two blocks tick one after the other: the shared block's refusal, then the user's call.
    EXPECT_EQ(run.lines, (Lines{"status false error", "status true status", "ping user"}));
}

// An older player's listener and sender, played by hand on the block: AMF0 arguments, last first.
TEST_F(LocalConnectionTest, OlderPeersExchangeAmf0ArgumentsLastFirst) {
    SecurityContext context;
    context.url = "http://www.example.com/m.dwz";
    LcSharedSegment* peer = nullptr;
    std::vector<uint8_t> taken;
    ScriptRunOptions options = Options(&context, [&](PlayerZvmCore* core) {
        TickUntil(core, [] { return HasLine("status"); });
        ASSERT_GT(peer->LcdLock(), 0);
        char target[LcExchangeData::kTargetNameBuffer];
        const uint8_t* bytes = nullptr;
        int32_t length = 0;
        if (peer->LcdGetMessageTargetName(target, sizeof target) && std::string(target) == "_old" &&
            peer->LcdGetMessage(&bytes, &length)) {
            taken.assign(bytes, bytes + length);
            peer->LcdClearMessage();
        }
        // The older sender's call to the script's listener.
        LcMessageHeader fields;
        fields.connectionName = "_new";
        fields.domain = "www.example.com";
        fields.exactDomain = true;
        fields.secure = false;
        fields.senderSandbox = SecurityContext::kRemote;
        fields.senderDwzVersion = 10;
        fields.methodName = "got";
        std::vector<uint8_t> message;
        WriteLcMessageHeader(3, fields, &message);
        message.insert(message.end(), {0x02, 0x00, 0x01, 'x', 0x00, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0});
        const int32_t version = peer->LcdGetConnectionVersion("_new", SecurityContext::kRemote);
        EXPECT_EQ(peer->LcdTryWriteMessage(message.data(), static_cast<int32_t>(message.size()), 10, version,
                                           SecurityContext::kRemote),
                  LcExchange::kWritten);
        peer->LcdUnlock();
        TickUntil(core, [] { return HasLine("got"); });
    });
    const auto before = options.before;
    options.before = [&](PlayerZvmCore* core) {
        before(core);
        peer = new LcSharedSegment(m_config.sharedKey, m_config.sharedSemaphore);
        ASSERT_GT(peer->LcdLock(), 0);
        EXPECT_TRUE(peer->LcdTryAddConnection("_old", SecurityContext::kRemote, SecurityContext::kRemote, '3'));
        peer->LcdUnlock();
    };
    ScriptRun run =
        RunPrograms({std::string(kImports) + "var lc: LocalConnection = new LocalConnection();\n"
                                             "lc.client = {got: function(a: *, b: *): void { trace('got', a, b); }};\n"
                                             "lc.connect('_new');\n"
                                             "var s: LocalConnection = new LocalConnection();\n"
                                             "s.addEventListener('status', function(e: StatusEvent): void {\n"
                                             "  trace('status', e.level);\n"
                                             "});\n"
                                             "s.send('_old', 'm', 1, 'two', {k: true});\n"},
                    options);
    ASSERT_NE(peer, nullptr);
    if (peer->LcdLock() > 0) {
        peer->LcdRemoveConnection("_old", SecurityContext::kRemote);
        peer->LcdUnlock();
    }
    peer->LcdDestroy();
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"status status", "got 1.5 x"}));
    // The header an older listener reads (no argument encoding), then the arguments last first.
    LcMessageHeader header;
    const size_t used = ParseLcMessageHeader(taken.data(), taken.size(), &header);
    ASSERT_GT(used, 0u);
    EXPECT_EQ(header.version, 8);
    EXPECT_EQ(header.connectionName, "_old");
    EXPECT_EQ(header.domain, "www.example.com");
    EXPECT_EQ(header.methodName, "m");
    EXPECT_EQ(std::vector<uint8_t>(taken.begin() + static_cast<long>(used), taken.end()),
              (std::vector<uint8_t>{0x03, 0x00, 0x01, 'k',  0x01, 0x01, 0x00, 0x00, 0x09, 0x02, 0x00, 0x03,
                                    't',  'w',  'o',  0x00, 0x3F, 0xF0, 0,    0,    0,    0,    0,    0}));
}

TEST_F(LocalConnectionTest, BadArgumentsRaiseTheirErrors) {
    SecurityContext context;
    context.url = "http://www.example.com/m.dwz";
    ScriptRun run =
        RunPrograms({std::string(kImports) +
                     "function id(f: Function): String {\n"
                     "  try { f(); } catch (e: Error) { return e.errorID + (e is TypeError ? ' type' : '') +\n"
                     "    (e is ArgumentError ? ' argument' : ''); }\n"
                     "  return 'none';\n"
                     "}\n"
                     "var lc: LocalConnection = new LocalConnection();\n"
                     "var big: String = 'x'; while (big.length < 50000) big += big;\n"
                     "trace(LocalConnection.isSupported, lc.isPerUser, lc.client == lc);\n"
                     "trace(id(function(): void { lc.close(); }));\n"
                     "trace(id(function(): void { lc.isPerUser = true; }));\n"
                     "trace(id(function(): void { lc.isPerUser = false; }));\n"
                     "trace(id(function(): void { lc.connect(null); }));\n"
                     "trace(id(function(): void { lc.connect(''); }));\n"
                     "trace(id(function(): void { lc.connect('a:b'); }));\n"
                     "trace(id(function(): void { lc.connect('one'); }));\n"
                     "trace(id(function(): void { lc.connect('two'); }));\n"
                     "trace(id(function(): void { lc.close(); }));\n"
                     "trace(id(function(): void { lc.connect('two'); }));\n"
                     "trace(id(function(): void { lc.send(null, 'm'); }));\n"
                     "trace(id(function(): void { lc.send('x', ''); }));\n"
                     "trace(id(function(): void { lc.send('x', 'onStatus'); }));\n"
                     "trace(id(function(): void { lc.send('x', 'ALLOWDOMAIN'); }));\n"
                     "trace(id(function(): void { lc.send('x', 'm', big); }));\n"
                     "trace(id(function(): void { lc.allowDomain('*', 5); }));\n"
                     "trace(id(function(): void { lc.allowInsecureDomain(null); }));\n"
                     "trace(id(function(): void { lc.client = null; }));\n"},
                    Options(&context, {}));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true false true", "2083 argument", "3316 argument", "none", "2007 type",
                                "2085 argument", "2004 argument", "none", "2082 argument", "none", "none", "2007 type",
                                "2085 argument", "2004 argument", "2004 argument", "2084 argument", "2052 argument",
                                "2052 argument", "2004 type"}));
}

}  // namespace

// A legacy movie and a script of one domain call each other: each side's arguments arrive in
// their order whichever engine wrote them, and each sender hears its outcome.
TEST_F(LocalConnectionTest, LegacyMoviesAndScriptsCallEachOther) {
    // lc.hello(a, b) traces; s reports its status; both made before the script runs, so the
    // script's send finds a legacy listener.
    const std::string legacy =
        "push \"lc\"\npush 0\npush \"LocalConnection\"\nnewObject\nsetVariable\n"
        "push \"lc\"\ngetVariable\npush \"hello\"\n"
        "defineFunction \"\" \"a\" \"b\" helloEnd\n"
        "push \"legacy hello \"\npush \"a\"\ngetVariable\nadd2\npush \" \"\nadd2\npush \"b\"\ngetVariable\nadd2\n"
        "trace\nhelloEnd:\nsetMember\n"
        "push \"_legacy\"\npush 1\npush \"lc\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n"
        "push \"s\"\npush 0\npush \"LocalConnection\"\nnewObject\nsetVariable\n"
        "push \"s\"\ngetVariable\npush \"onStatus\"\n"
        "defineFunction \"\" \"info\" statusEnd\n"
        "push \"legacy status \"\npush \"info\"\ngetVariable\npush \"level\"\ngetMember\nadd2\ntrace\n"
        "statusEnd:\nsetMember\n";
    const std::string legacySend = "push 2\npush \"x\"\npush \"ping\"\npush \"_vm\"\npush 4\n"
                                   "push \"s\"\ngetVariable\npush \"send\"\ncallMethod\ntrace\n";
    SecurityContext context;
    context.url = "http://www.example.com/m.dwz";
    std::unique_ptr<LegacyLcPeer> peer;
    Lines legacyLines;
    ScriptRunOptions options = Options(&context, [&](PlayerZvmCore* core) {
        peer->Run(legacySend);
        // Each tick moves at most one message each way per player; the bound ends a failed test.
        for (int i = 0; i < 64 && (peer->lines().size() < 4 || !HasLine("vm ping") || !HasLine("vm status")); ++i) {
            IdleLocalConnections(core);
            peer->Tick();
        }
        legacyLines = peer->lines();
        // The legacy player goes while the script's heap is still there.
        peer.reset();
    });
    const auto before = options.before;
    options.before = [&, before](PlayerZvmCore* core) {
        before(core);
        const LegacyLcPeer::Blocks blocks{m_config.sharedKey, m_config.sharedSemaphore, m_config.perUserKey,
                                          m_config.perUserSemaphore};
        peer = std::make_unique<LegacyLcPeer>(blocks, "http://www.example.com/legacy.dwz", legacy);
    };
    ScriptRun run =
        RunPrograms({std::string(kImports) +
                     "var vm: LocalConnection = new LocalConnection();\n"
                     "vm.client = {ping: function(a: String, b: Number): void { trace('vm ping', a, b); }};\n"
                     "vm.connect('_vm');\n"
                     "var out: LocalConnection = new LocalConnection();\n"
                     "out.addEventListener('status', function(e: StatusEvent): void {\n"
                     "  trace('vm status', e.level);\n"
                     "});\n"
                     "out.send('_legacy', 'hello', 1, 'two');\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"vm status status", "vm ping x 2"}));
    EXPECT_EQ(legacyLines, (Lines{"true", "true", "legacy hello 1 two", "legacy status status"}));
}
