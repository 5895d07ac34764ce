// The loopback text channel of legacy script against a scripted local program on a free loopback
// port: who may open it, the NUL framing both ways, and the failures that drop a channel (a peer
// that closes early, one that never ends its reply, one whose reply outgrows the bound).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "testpeers/loopbacktcpserver.h"
#include "testpeers/peerstatus.h"

namespace {

using namespace legacycode;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Answers each NUL-ended request by its text: "hi" gets h, i, NUL; "early" gets "par" and the
// end of the connection; "silent" gets nothing; "big" gets more than a reply may hold; anything
// else gets "re:" and the text.
class ScriptedProgram : public quenth::testpeers::LoopbackTcpServer {
public:
    ScriptedProgram() = default;
    ~ScriptedProgram() override { Stop(); }
    Lines Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

protected:
    void Serve(quenth::testpeers::LoopbackSocket& c) override {
        while (!Stopping()) {
            std::string request = c.ReceiveUntil(std::string_view("\0", 1), 100ms);
            if (request.empty() || request.back() != '\0') {
                if (!c.IsOpen() || c.WaitForClose(0ms)) return;
                continue;
            }
            request.pop_back();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            if (request == "hi") {
                c.SendAll(std::string("hi\0", 3), 10s);
            } else if (request == "early") {
                c.SendAll("par", 10s);
                return;
            } else if (request == "silent") {
                while (!Stopping() && !c.WaitForClose(100ms)) {
                }
                return;
            } else if (request == "big") {
                c.SendAll(std::string(LoopbackChannelTable::kMaxReplyBytes + 16, 'a'), 10s);
                while (!Stopping() && !c.WaitForClose(100ms)) {
                }
                return;
            } else {
                c.SendAll("re:" + request + std::string(1, '\0'), 10s);
            }
        }
    }

private:
    std::mutex m_mutex;
    Lines m_requests;
};

struct Channel {
    explicit Channel(int32_t sandbox) {
        player.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
        player.MovieContext().url = "file:///home/user/movie.dwz";
        player.MovieContext().sandboxType = sandbox;
    }
    Lines Run(const std::string& source) {
        std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        player.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, player.RootMovie());
        return trace.lines;
    }
    TestHeap heap;
    ActionPlayer player;
    ActionRun trace;
};

std::string Bind() {
    return Var("ch", New("Object")) + SetMember("ch", "open", Call("ASnative", {Num(2341), Num(5)})) +
           SetMember("ch", "request", Call("ASnative", {Num(2341), Num(19)})) +
           SetMember("ch", "close", Call("ASnative", {Num(2341), Num(1)}));
}
std::string Open(int32_t port) { return Trace(CallMethod("ch", "open", {Num(port)})); }
std::string Request(int32_t port, const std::string& text) {
    return Trace(Str("[") + CallMethod("ch", "request", {Num(port), Str(text)}) + "add2\n" + Str("]") + "add2\n");
}
std::string Close(int32_t port) { return Trace(CallMethod("ch", "close", {Num(port)})); }

TEST(LoopbackChannelTest, LocallyTrustedContentTalksNulFramedText) {
    ScriptedProgram program;
    QUENTH_START_PEER(program.Start());
    const int32_t port = program.Port();
    Channel c(SecurityContext::kLocalTrusted);
    EXPECT_EQ(c.Run(Bind() + Open(80) + Open(70000) + Request(port, "hi") + Open(port) + Open(port) +
                    Request(port, "hi") + Request(port, "two words") + Close(port) + Close(port)),
              (Lines{"false", "false", "[]", "true", "false", "[hi]", "[re:two words]", "true", "false"}));
    EXPECT_EQ(program.Requests(), (Lines{"hi", "two words"}));
}

TEST(LoopbackChannelTest, AFailedRequestGivesWhatArrivedAndDropsTheChannel) {
    ScriptedProgram program;
    QUENTH_START_PEER(program.Start());
    const int32_t port = program.Port();
    Channel c(SecurityContext::kLocalTrusted);
    c.player.LoopbackChannels().SetReplyTimeout(200ms);
    EXPECT_EQ(c.Run(Bind() + Open(port) + Request(port, "early") + Close(port)), (Lines{"true", "[par]", "false"}));
    // A program that never ends its reply no longer holds the player: the wait ends.
    EXPECT_EQ(c.Run(Open(port) + Request(port, "silent") + Close(port)), (Lines{"true", "[]", "false"}));
    // Neither does one whose reply has no end.
    c.player.LoopbackChannels().SetReplyTimeout(LoopbackChannelTable::kReplyTimeout);
    const Lines big =
        c.Run(Open(port) + Trace(CallMethod("ch", "request", {Num(port), Str("big")}) + Str("length") + "getMember\n") +
              Close(port));
    EXPECT_EQ(big, (Lines{"true", std::to_string(LoopbackChannelTable::kMaxReplyBytes), "false"}));
}

TEST(LoopbackChannelTest, OtherContentFindsEveryConnectionFailing) {
    ScriptedProgram program;
    QUENTH_START_PEER(program.Start());
    const int32_t port = program.Port();
    for (int32_t sandbox :
         {SecurityContext::kRemote, SecurityContext::kLocalWithFile, SecurityContext::kLocalWithNetwork}) {
        Channel c(sandbox);
        EXPECT_EQ(c.Run(Bind() + Open(port) + Request(port, "hi") + Close(port)), (Lines{"false", "[]", "false"}))
            << sandbox;
    }
    EXPECT_EQ(program.Accepted(), 0u);
    // The player's own content may.
    Channel system(SecurityContext::kRemote);
    system.player.MovieContext().systemDomain = true;
    EXPECT_EQ(system.Run(Bind() + Open(port) + Request(port, "hi")), (Lines{"true", "[hi]"}));
}

}  // namespace
