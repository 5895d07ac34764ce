// Legacy LocalConnection between two players of this process over a block of the test's own: a
// sender's calls reach the listener's methods with their arguments in order and the sender's
// onStatus hears each outcome; the argument checks; the receiver's allowDomain deciding for
// another domain; the per-user block chosen before use.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/sdoactions/NativeLocalConnection.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

// Each tick moves at most one message each way, so a few ticks end every exchange here; the
// bound only ends a test that failed.
constexpr int kTickBound = 64;

// A player whose root movie comes from the URL and whose first frame runs the script.
struct Peer {
    Peer(const std::string& url, uint8_t version, const std::string& frameScript,
         const LegacyLocalConnectionConfig& config)
        : player(std::make_unique<ActionPlayer>()), version(version) {
        LegacyLocalConnectionHost::Configure(player.get(), config);
        player->Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
        DwzWriter writer(version, SRECT{0, 2000, 0, 2000}, 12 << 8);
        writer.DoAction(Assemble(frameScript));
        writer.ShowFrame();
        const std::vector<uint8_t> bytes = writer.Finish(false);
        ScriptPlayer& root = *player->RootMovie();
        root.SetURL(url.c_str());
        root.SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(root.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        root.FinishData();
        root.SetDataComplete(true, root.Version());
        player->DoActions(0);
    }
    // Runs more code as the root movie's and gives what it traced.
    Lines Run(const std::string& source) {
        const std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        player->Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), version, player->RootMovie());
        return Take();
    }
    // Takes what was traced so far.
    Lines Take() { return std::exchange(trace.lines, {}); }

    ActionRun trace;
    std::unique_ptr<ActionPlayer> player;
    uint8_t version;
};

// Ticks both players' idle steps until `done` holds (or the bound is reached).
void TickUntil(Peer& a, Peer& b, const std::function<bool()>& done) {
    for (int i = 0; i < kTickBound && !done(); ++i) {
        a.player->ServiceIdleClients();
        b.player->ServiceIdleClients();
    }
}

std::string NewConnection(const std::string& name) { return Var(name, New("LocalConnection")); }

// onStatus of the connection traces "status " and the level.
std::string TraceStatus(const std::string& name) {
    return SetMember(name, "onStatus",
                     Function(name + "StatusEnd", {"info"}, TraceJoined("status ", Get("info.level"))));
}

class LegacyLocalConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pid = static_cast<unsigned>(getpid() & 0xFFFF);
        m_config.ownBlocks = true;
        m_config.sharedKey = static_cast<key_t>(0x514E0000u | pid);
        m_config.sharedSemaphore = "quenth-lc-legacy-" + std::to_string(getpid());
        m_config.perUserKey = static_cast<key_t>(0x514F0000u | pid);
        m_config.perUserSemaphore = "quenth-lc-legacy-user-" + std::to_string(getpid());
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

    TestHeap m_heap;
    LegacyLocalConnectionConfig m_config;
};

TEST_F(LegacyLocalConnectionTest, CallsReachTheListenersMethodInOrderAndTheSenderHearsEachOutcome) {
    std::string listen = NewConnection("lc");
    listen += SetMember("lc", "hello",
                        Function("helloEnd", {"a", "b", "c"},
                                 Trace(Str("hello ") + Get("a") + "add2\n" + Str(" ") + "add2\n" + Get("b") + "add2\n" +
                                       Str(" ") + "add2\n" + Get("c.x") + "add2\n")));
    listen += Trace(CallMethod("lc", "connect", {Str("chat")}));
    listen += Trace(CallMethod("lc", "domain", {}));
    Peer receiver("http://www.example.com/r.dwz", 8, listen, m_config);
    EXPECT_EQ(receiver.Take(), (Lines{"true", "www.example.com"}));

    std::string send = NewConnection("s") + TraceStatus("s");
    send += Trace(CallMethod(
        "s", "send", {Str("chat"), Str("hello"), Num(1), Str("two"), Str("x") + Num(3) + Num(1) + "initObject\n"}));
    // The same name from another movie of the domain: the superdomain and a colon in front.
    send +=
        Trace(CallMethod("s", "send", {Str("example.com:chat"), Str("hello"), Num(4), Str("five"), Get("nothing")}));
    send += Trace(CallMethod("s", "send", {Str("nobody"), Str("hello")}));
    Peer sender("http://www.example.com/s.dwz", 8, send, m_config);
    EXPECT_EQ(sender.Take(), (Lines{"true", "true", "true"}));

    Lines received;
    Lines statuses;
    TickUntil(receiver, sender, [&] {
        for (std::string& line : receiver.Take()) received.push_back(line);
        for (std::string& line : sender.Take()) statuses.push_back(line);
        return statuses.size() >= 3;
    });
    for (std::string& line : receiver.Take()) received.push_back(line);
    EXPECT_EQ(received, (Lines{"hello 1 two 3", "hello 4 five undefined"}));
    EXPECT_EQ(statuses, (Lines{"status status", "status status", "status error"}));
}

// Allocation enough to collect many times over, at the heap's smallest collection step.
const char kChurn[] = "push 0\nstoreRegister 1\npop\nchurn:\npush \"s\" reg:1\nadd2\npop\npush 0\ninitObject\n"
                      "pop\npush reg:1\nincrement\nstoreRegister 1\npush 5000\nless2\nif churn\n";
constexpr size_t kSmallCollectStep = 2048;

// A connection script let go of lives while its name is registered, and a sender until its
// onStatus: both hear what comes for them after many collections.
TEST_F(LegacyLocalConnectionTest, ConnectionsNothingElseHoldsHearTheirCallsAndOutcomes) {
    const std::string listen = NewConnection("lc") +
                               SetMember("lc", "hello", Function("helloEnd", {"a"}, TraceJoined("hello ", Get("a")))) +
                               CallMethod("lc", "connect", {Str("chat")}) + "pop\n" + Var("lc", "push undefined\n");
    Peer receiver("http://www.example.com/r.dwz", 8, listen, m_config);
    Peer sender("http://www.example.com/s.dwz", 8, "", m_config);
    ScriptHeap& receiverHeap = receiver.player->Interpreter().Heap();
    ScriptHeap& senderHeap = sender.player->Interpreter().Heap();
    receiverHeap.SetMinCollectBytes(kSmallCollectStep);
    senderHeap.SetMinCollectBytes(kSmallCollectStep);
    const size_t receiverBefore = receiverHeap.Collections(), senderBefore = senderHeap.Collections();
    EXPECT_EQ(sender.Run(NewConnection("s") + TraceStatus("s") +
                         CallMethod("s", "send", {Str("chat"), Str("hello"), Num(7)}) + "pop\n" +
                         Var("s", "push undefined\n") + kChurn),
              Lines{});
    EXPECT_EQ(receiver.Run(kChurn), Lines{});
    EXPECT_GE(receiverHeap.Collections(), receiverBefore + 3);
    EXPECT_GE(senderHeap.Collections(), senderBefore + 3);
    Lines received;
    Lines statuses;
    TickUntil(receiver, sender, [&] {
        for (std::string& line : receiver.Take()) received.push_back(line);
        for (std::string& line : sender.Take()) statuses.push_back(line);
        return !statuses.empty() && !received.empty();
    });
    EXPECT_EQ(received, Lines{"hello 7"});
    EXPECT_EQ(statuses, Lines{"status status"});
}

// The arguments a listener is given and the outcomes a sender hears are collected once script lets
// go of them; the first of each, kept in a variable, is still whole after many collections.
TEST_F(LegacyLocalConnectionTest, MessagesAndOutcomesScriptDropsAreCollectedAndOnesItKeepsStay) {
    constexpr int kMessages = 150;
    // The handler keeps its first argument in `kept` and counts every call in `n`.
    const auto keepFirst = [](const std::string& label, const std::string& member) {
        return Function(label, {"a"},
                        Get("_root.kept") + "push undefined\nequals2\nnot\nif " + label + "Kept\n" +
                            SetMember("_root", "kept", Get("a")) + label + "Kept:\n" +
                            SetMember("_root", "n", Get("_root.n") + "increment\n") + Get("_root.n") + Num(kMessages) +
                            "equals2\nnot\nif " + label + "Done\n" +
                            TraceJoined("first ", Get("_root.kept." + member)) + label + "Done:\n");
    };
    Peer receiver("http://www.example.com/r.dwz", 8,
                  NewConnection("lc") + SetMember("_root", "n", Num(0)) +
                      SetMember("lc", "hello", keepFirst("helloEnd", "x")) +
                      CallMethod("lc", "connect", {Str("chat")}) + "pop\n",
                  m_config);
    Peer sender("http://www.example.com/s.dwz", 8,
                NewConnection("s") + SetMember("_root", "n", Num(0)) +
                    SetMember("s", "onStatus", keepFirst("sEnd", "level")),
                m_config);
    ScriptHeap& receiverHeap = receiver.player->Interpreter().Heap();
    ScriptHeap& senderHeap = sender.player->Interpreter().Heap();
    receiverHeap.SetMinCollectBytes(kSmallCollectStep);
    senderHeap.SetMinCollectBytes(kSmallCollectStep);
    // What the frames made and dropped goes first, and the churn makes no objects, so that the counts
    // compare like with like.
    const std::string churn = "push 0\nstoreRegister 1\npop\nchurn:\npush \"s\" reg:1\nadd2\npop\npush reg:1\n"
                              "increment\nstoreRegister 1\npush 5000\nless2\nif churn\n";
    EXPECT_EQ(receiver.Run(churn), Lines{});
    EXPECT_EQ(sender.Run(churn), Lines{});
    const size_t receiverBefore = receiverHeap.ObjectCount(), senderBefore = senderHeap.ObjectCount();
    // Each message carries an object of its own: {x: its number}.
    EXPECT_EQ(
        sender.Run(
            "push 0\nstoreRegister 2\npop\nsend:\n" +
            CallMethod("s", "send", {Str("chat"), Str("hello"), Str("x") + "push reg:2\n" + Num(1) + "initObject\n"}) +
            "pop\npush reg:2\nincrement\nstoreRegister 2\npush " + std::to_string(kMessages) + "\nless2\nif send\n"),
        Lines{});
    Lines received;
    Lines statuses;
    for (int tick = 0; tick < 4 * kMessages && (received.empty() || statuses.empty()); ++tick) {
        receiver.player->ServiceIdleClients();
        sender.player->ServiceIdleClients();
        for (std::string& line : receiver.Take()) received.push_back(line);
        for (std::string& line : sender.Take()) statuses.push_back(line);
    }
    EXPECT_EQ(received, Lines{"first 0"});
    EXPECT_EQ(statuses, Lines{"first status"});
    const size_t receiverCollections = receiverHeap.Collections(), senderCollections = senderHeap.Collections();
    EXPECT_EQ(receiver.Run(churn), Lines{});
    EXPECT_EQ(sender.Run(churn), Lines{});
    EXPECT_GE(receiverHeap.Collections(), receiverCollections + 3);
    EXPECT_GE(senderHeap.Collections(), senderCollections + 3);
    // Kept for good, every argument and every outcome would stay.
    EXPECT_LT(receiverHeap.ObjectCount(), receiverBefore + kMessages / 2);
    EXPECT_LT(senderHeap.ObjectCount(), senderBefore + kMessages / 2);
    EXPECT_EQ(receiver.Run(Trace(Get("_root.kept.x"))), Lines{"0"});
    EXPECT_EQ(sender.Run(Trace(Get("_root.kept.level"))), Lines{"status"});
}

// A listening player asks for quick wake-ups on the idle step that brought it a message, not while
// it only waits.
TEST_F(LegacyLocalConnectionTest, AMessageArrivingAsksTheListenerForQuickWakeUps) {
    std::string listen = NewConnection("lc") + SetMember("lc", "hello", Function("helloEnd", {}, Trace(Str("hello"))));
    listen += CallMethod("lc", "connect", {Str("chat")}) + "pop\n";
    Peer receiver("http://www.example.com/r.dwz", 8, listen, m_config);
    receiver.player->ServiceIdleClients();
    EXPECT_FALSE(receiver.player->localConnectionsWakeSoon);
    Peer sender("http://www.example.com/s.dwz", 8,
                NewConnection("s") + CallMethod("s", "send", {Str("chat"), Str("hello")}) + "pop\n", m_config);
    sender.player->ServiceIdleClients();
    receiver.player->ServiceIdleClients();
    EXPECT_EQ(receiver.Take(), Lines{"hello"});
    EXPECT_TRUE(receiver.player->localConnectionsWakeSoon);
}

TEST_F(LegacyLocalConnectionTest, BadCallsAnswerFalseAndANameIsFreeAgainAfterClose) {
    struct Case {
        const char* what;
        std::string code;
        const char* traced;
    };
    const std::string longText(41000, 'x');
    const Case cases[] = {
        {"close before connect", CallMethod("a", "close", {}), "false"},
        {"connect", CallMethod("a", "connect", {Str("room")}), "true"},
        {"connect again", CallMethod("a", "connect", {Str("room")}), "false"},
        {"another object on the name", CallMethod("b", "connect", {Str("room")}), "false"},
        {"a name with a colon", CallMethod("b", "connect", {Str("a:b")}), "false"},
        {"an empty name", CallMethod("b", "connect", {Str("")}), "false"},
        {"a name that is no string", CallMethod("b", "connect", {Num(5)}), "false"},
        {"no name", CallMethod("b", "connect", {}), "false"},
        {"close", CallMethod("a", "close", {}), "true"},
        {"the name is free", CallMethod("b", "connect", {Str("room")}), "true"},
        {"a reserved method", CallMethod("a", "send", {Str("room"), Str("onStatus")}), "false"},
        {"reserved in any case", CallMethod("a", "send", {Str("room"), Str("ALLOWDOMAIN")}), "false"},
        {"no method", CallMethod("a", "send", {Str("room")}), "false"},
        {"an empty method", CallMethod("a", "send", {Str("room"), Str("")}), "false"},
        {"too long", CallMethod("a", "send", {Str("room"), Str("m"), Str(longText)}), "false"},
        {"a plain send", CallMethod("a", "send", {Str("room"), Str("m"), Str("short")}), "true"},
        {"a method of another object", CallMethod("a.connect", "call", {Get("plain"), Str("room")}), "undefined"},
    };
    std::string setup = NewConnection("a") + NewConnection("b") + Var("plain", New("Object"));
    Peer peer("http://www.example.com/m.dwz", 8, setup, m_config);
    for (const Case& c : cases) EXPECT_EQ(peer.Run(Trace(c.code)), Lines{c.traced}) << c.what;
}

TEST_F(LegacyLocalConnectionTest, AnotherDomainsCallsPassOnlyWhenTheListenersAllowDomainSaysSo) {
    std::string listen = NewConnection("lc");
    listen += SetMember("lc", "hello", Function("helloEnd", {"a"}, TraceJoined("hello ", Get("a"))));
    listen += Trace(CallMethod("lc", "connect", {Str("chat")}));
    Peer receiver("http://www.example.com/r.dwz", 8, listen, m_config);
    EXPECT_EQ(receiver.Take(), Lines{"true"});
    Peer sender("http://other.net/s.dwz", 8, NewConnection("s") + TraceStatus("s"), m_config);
    const std::string send = Trace(CallMethod("s", "send", {Str("example.com:chat"), Str("hello"), Str("first")}));

    // Without allowDomain another domain is refused; the block still took the message.
    EXPECT_EQ(sender.Run(send), Lines{"true"});
    Lines received;
    TickUntil(receiver, sender, [&] { return !sender.trace.lines.empty(); });
    EXPECT_EQ(sender.Take(), Lines{"status status"});
    TickUntil(receiver, sender, [] { return false; });
    EXPECT_EQ(receiver.Take(), Lines{});

    receiver.Run(
        SetMember("lc", "allowDomain",
                  Function("allowEnd", {"d"},
                           TraceJoined("asked ", Get("d")) + Get("d") + Str("other.net") + "equals2\nreturn\n")));
    EXPECT_EQ(sender.Run(Trace(CallMethod("s", "send", {Str("example.com:chat"), Str("hello"), Str("second")}))),
              Lines{"true"});
    TickUntil(receiver, sender, [&] {
        for (std::string& line : receiver.Take()) received.push_back(line);
        return received.size() >= 2;
    });
    EXPECT_EQ(received, (Lines{"asked other.net", "hello second"}));

    // An allowDomain that says no refuses.
    receiver.Run(SetMember("lc", "allowDomain", Function("denyEnd", {"d"}, Bool(false) + "return\n")));
    sender.Run(Trace(CallMethod("s", "send", {Str("example.com:chat"), Str("hello"), Str("third")})));
    sender.Take();
    TickUntil(receiver, sender, [&] { return !sender.trace.lines.empty(); });
    TickUntil(receiver, sender, [] { return false; });
    EXPECT_EQ(receiver.Take(), Lines{});
}

TEST_F(LegacyLocalConnectionTest, ThePerUserBlockIsChosenBeforeUseAndKeptAfter) {
    std::string script = NewConnection("a");
    script += Trace(Get("a.isPerUser"));
    script += SetMember("a", "isPerUser", Bool(true)) + Trace(Get("a.isPerUser"));
    script += Trace(CallMethod("a", "connect", {Str("mine")}));
    script += SetMember("a", "isPerUser", Bool(false)) + Trace(Get("a.isPerUser"));
    // A movie of version 8 does not see the member.
    Peer peer("http://www.example.com/m.dwz", 10, script, m_config);
    EXPECT_EQ(peer.Take(), (Lines{"false", "true", "true", "true"}));
    EXPECT_GE(shmget(m_config.perUserKey, 0, 0), 0) << "the connection is in the user's block";
    Peer older("http://www.example.com/o.dwz", 8, NewConnection("a") + Trace(Get("a.isPerUser")), m_config);
    EXPECT_EQ(older.Take(), Lines{"undefined"});
}

TEST_F(LegacyLocalConnectionTest, APlayerWithoutBlocksNeitherConnectsNorSends) {
    LegacyLocalConnectionConfig none;
    none.noBlocks = true;
    std::string script = NewConnection("a");
    script += Trace(CallMethod("a", "connect", {Str("room")}));
    script += Trace(CallMethod("a", "send", {Str("room"), Str("m")}));
    script += Trace(CallMethod("a", "close", {}));
    Peer peer("http://www.example.com/m.dwz", 8, script, none);
    EXPECT_EQ(peer.Take(), (Lines{"false", "false", "false"}));
}

}  // namespace
