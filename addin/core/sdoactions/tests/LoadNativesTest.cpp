// The loading natives of XML documents and LoadVars objects: their requests in the player's queue,
// refused loads answered with onData(undefined), and what a loader brings parsed or decoded
// before onLoad runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/URLRequest.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "platform/PlatformEncoding.h"

namespace {

// A player whose platform step writes down what it was asked to open.
class LoadingPlayer : public ActionPlayer {
public:
    void GetURL(URLRequest* request, int32_t, int32_t, SecurityContext*) override {
        opened.push_back(request->url);
        objects.push_back(request->targetObject);
    }
    std::vector<std::string> opened;
    std::vector<const void*> objects;
};

struct Loading {
    Loading() {
        player.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
        player.MovieContext().url = "http://h/movie.dwz";
    }
    std::vector<std::string> Run(const std::string& source) {
        std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        player.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, player.RootMovie());
        return trace.lines;
    }
    TestHeap heap;
    LoadingPlayer player;
    ActionRun trace;
};

// An onLoad that traces its success and the loaded flag.
const char kOnLoad[] = "push \"x\"\ngetVariable\npush \"onLoad\"\ndefineFunction \"\" \"ok\" end\n"
                       "push \"ok \" \"ok\"\ngetVariable\nadd2\npush \" \"\nadd2\npush \"this\"\ngetVariable\n"
                       "push \"loaded\"\ngetMember\nadd2\ntrace\nend:\nsetMember\n";

TEST(LoadNativesTest, XMLLoadsThroughTheQueueAndParsesWhatArrives) {
    Loading l;
    EXPECT_EQ(l.Run(std::string("push \"x\" 0 \"XML\"\nnewObject\nsetVariable\n") + kOnLoad +
                    "push \"http://h/data.xml\" 1 \"x\"\ngetVariable\npush \"load\"\ncallMethod\ntrace\n"
                    "push \"x\"\ngetVariable\npush \"loaded\"\ngetMember\ntrace"),
              (std::vector<std::string>{"true", "false"}));
    ASSERT_NE(l.player.urlRequestHead, nullptr);
    EXPECT_EQ(l.player.urlRequestHead->targetObjectKind, URLRequest::kXMLObject);
    l.player.DoURLRequests(0);
    ASSERT_EQ(l.player.opened, std::vector<std::string>{"http://h/data.xml"});
    l.trace.lines.clear();
    l.player.CompleteLoad(l.player.objects[0], "<a b=\"1\"><c/></a>");
    EXPECT_EQ(l.trace.lines, std::vector<std::string>{"ok true true"});
    EXPECT_EQ(l.Run("push \"x\"\ngetVariable\npush \"firstChild\"\ngetMember\npush \"nodeName\"\ngetMember\ntrace\n"
                    "push \"x\"\ngetVariable\npush \"_bytesLoaded\"\ngetMember\ntrace"),
              (std::vector<std::string>{"a", "17"}));
    // Answered once: a second answer for the same object goes nowhere.
    l.trace.lines.clear();
    l.player.CompleteLoad(l.player.objects[0], "<b/>");
    EXPECT_TRUE(l.trace.lines.empty());
}

// Receivers whose loads are under way live until their answers though script let go of them,
// while the loop between makes enough to collect many times over.
TEST(LoadNativesTest, AReceiverNothingElseHoldsHearsItsAnswer) {
    Loading l;
    l.player.Interpreter().Heap().SetMinCollectBytes(2048);
    const std::string onLoadOf = std::string(kOnLoad);
    const auto forReceiver = [&](const std::string& name) {
        std::string code = onLoadOf;
        code.replace(code.find("\"x\""), 3, "\"" + name + "\"");
        code.replace(code.find(" end\n"), 5, " end" + name + "\n");
        code.replace(code.find("\nend:"), 5, "\nend" + name + ":");
        return code;
    };
    EXPECT_EQ(l.Run("push \"x\" 0 \"XML\"\nnewObject\nsetVariable\npush \"y\" 0 \"LoadVars\"\nnewObject\n"
                    "setVariable\n" +
                    forReceiver("x") + forReceiver("y") +
                    "push \"http://h/data.xml\" 1 \"x\"\ngetVariable\npush \"load\"\ncallMethod\npop\npush \"POST\" "
                    "\"y\"\ngetVariable\npush \"http://h/form\" 3 0 \"LoadVars\"\nnewObject\npush \"sendAndLoad\"\n"
                    "callMethod\npop\npush \"x\" undefined\nsetVariable\npush \"y\" undefined\nsetVariable\n"
                    "push 0\nstoreRegister 1\npop\nchurn:\npush \"s\" reg:1\nadd2\npop\npush 0\ninitObject\npop\n"
                    "push reg:1\nincrement\nstoreRegister 1\npush 5000\nless2\nif churn"),
              std::vector<std::string>{});
    EXPECT_GE(l.player.Interpreter().Heap().Collections(), 3u);
    l.player.DoURLRequests(0);
    ASSERT_EQ(l.player.objects.size(), 2u);
    l.player.CompleteLoad(l.player.objects[0], "<a b=\"1\"/>");
    l.player.CompleteLoad(l.player.objects[1], "reply=yes");
    EXPECT_EQ(l.trace.lines, (std::vector<std::string>{"ok true true", "ok true true"}));
}

// The policy file a load from another domain waits for is missing.
class MissingPolicyFile : public PolicyFileFetcher {
public:
    void Fetch(const std::string& url) override { asked.push_back(url); }
    std::vector<std::string> asked;
};

TEST(LoadNativesTest, ARefusedLoadCallsOnDataWithUndefined) {
    Loading l;
    MissingPolicyFile fetcher;
    PolicyFileManager files(fetcher, [] { return 0; });
    l.player.SetPolicyFiles(&files);
    l.Run(std::string("push \"x\" 0 \"XML\"\nnewObject\nsetVariable\n") + kOnLoad +
          "push \"http://elsewhere.example/data.xml\" 1 \"x\"\ngetVariable\npush \"load\"\ncallMethod\npop");
    l.player.DoURLRequests(0);
    files.Service();
    ASSERT_EQ(fetcher.asked, std::vector<std::string>{"http://elsewhere.example/crossdomain.xml"});
    EXPECT_TRUE(l.trace.lines.empty());
    files.ReceiveUrlPolicyFile(fetcher.asked[0], fetcher.asked[0], false, "", nullptr);
    EXPECT_TRUE(l.player.opened.empty());
    EXPECT_EQ(l.trace.lines, std::vector<std::string>{"ok false false"});
}

TEST(LoadNativesTest, LoadVarsSendsItsVariablesAndDecodesTheAnswer) {
    Loading l;
    EXPECT_EQ(l.Run("push \"v\" 0 \"LoadVars\"\nnewObject\nsetVariable\npush \"x\" 0 \"LoadVars\"\nnewObject\n"
                    "setVariable\n" +
                    std::string(kOnLoad) +
                    "push \"v\"\ngetVariable\npush \"name\" \"a b\"\nsetMember\npush \"v\"\ngetVariable\n"
                    "push \"_customHeaders\" \"text/plain\" \"Content-Type\" \"1\" \"X-One\" 4\ninitArray\n"
                    "setMember\npush \"POST\" \"x\"\ngetVariable\npush \"http://h/form\" 3 \"v\"\ngetVariable\n"
                    "push \"sendAndLoad\"\ncallMethod\ntrace\npush \"GET\" \"_blank\" \"http://h/page?a=1\" 3\n"
                    "push \"v\"\ngetVariable\npush \"send\"\ncallMethod\npop\npush 0 \"v\"\ngetVariable\n"
                    "push \"toString\"\ncallMethod\ntrace"),
              (std::vector<std::string>{"true", "name=a+b"}));
    std::vector<std::string> queued;
    for (URLRequest* r = l.player.urlRequestHead; r != nullptr; r = r->next)
        queued.push_back(r->url + "|" + r->target + "|" + r->postData + "|" + r->headers);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].substr(0, queued[0].find("|", queued[0].find("|") + 1)), "http://h/form|");
    EXPECT_NE(queued[0].find("|Content-Type: text/plain\r\nX-One: 1"), std::string::npos) << queued[0];
    EXPECT_EQ(queued[1].rfind("http://h/page?a=1&name=a+b", 0), 0u) << queued[1];
    EXPECT_NE(queued[1].find("|_blank|"), std::string::npos);
    l.player.DoURLRequests(0);
    ASSERT_EQ(l.player.objects.size(), 2u);
    l.trace.lines.clear();
    l.player.CompleteLoad(l.player.objects[0], "reply=yes&n=2");
    EXPECT_EQ(l.trace.lines, std::vector<std::string>{"ok true true"});
    EXPECT_EQ(l.Run("push \"x\"\ngetVariable\npush \"reply\"\ngetMember\ntrace\npush \"x\"\ngetVariable\n"
                    "push \"n\"\ngetMember\ntypeOf\ntrace"),
              (std::vector<std::string>{"yes", "string"}));
    // The load's state (loaded, _bytesLoaded, _bytesTotal) is not the receiver's data: it sends
    // only what it decoded, and the state stays after a delete.
    EXPECT_EQ(l.Run("push 0 \"x\"\ngetVariable\npush \"toString\"\ncallMethod\ntrace\npush \"x\"\ngetVariable\n"
                    "push \"loaded\"\ndelete\npop\npush \"x\"\ngetVariable\npush \"loaded\"\ngetMember\ntrace"),
              (std::vector<std::string>{"reply=yes&n=2", "true"}));
}

// System.useCodepage set by content: character references in parsed XML are code-page bytes,
// and the text an XML document sends is in the system code page instead of UTF-8.
TEST(LoadNativesTest, UseCodepageReadsAndSendsSystemCodePageText) {
    SetSystemEncodingForTesting("ISO-8859-1");
    struct Case {
        const char* setting;
        const char* parsed;  // "&#x2022;" as read back
        const char* sent;    // the body "<a>\u00e9</a>" went out as
    } cases[] = {
        {"false", "\xE2\x80\xA2", "<a>\xC3\xA9</a>"},
        {"true", " \"", "<a>\xE9</a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Loading l;
        const std::string set =
            std::string("push \"System\"\ngetVariable\npush \"useCodepage\" ") + c.setting + "\nsetMember\n";
        EXPECT_EQ(l.Run(set + "push \"<a>&#x2022;</a>\" 1 \"XML\"\nnewObject\npush \"firstChild\"\ngetMember\n"
                              "push \"firstChild\"\ngetMember\npush \"nodeValue\"\ngetMember\ntrace\n"
                              "push \"http://h/form\" 1 \"<a>\xC3\xA9</a>\" 1 \"XML\"\nnewObject\npush \"send\"\n"
                              "callMethod\npop"),
                  std::vector<std::string>{c.parsed});
        ASSERT_NE(l.player.urlRequestHead, nullptr);
        EXPECT_EQ(l.player.urlRequestHead->postData, c.sent);
    }
    SetSystemEncodingForTesting(nullptr);
}

// decode sets variables only on a plain object or a LoadVars, reading escapes in the system code
// page when the content asks for it.
TEST(LoadNativesTest, DecodeTakesPlainObjectsAndLoadVarsOnly) {
    SetSystemEncodingForTesting("ISO-8859-1");
    // LoadVars.prototype.decode.call(o, text), then o's member traced.
    const auto decodeInto = [](const std::string& made, const std::string& text, const std::string& member) {
        return "push \"o\"\n" + made + "\nsetVariable\npush \"" + text +
               "\" \"o\"\ngetVariable\npush 2 \"LoadVars\"\ngetVariable\npush \"prototype\"\ngetMember\n"
               "push \"decode\"\ngetMember\npush \"call\"\ncallMethod\npop\npush \"o\"\ngetVariable\npush \"" +
               member + "\"\ngetMember\ntrace\n";
    };
    const struct {
        const char* made;
        const char* b;
    } cases[] = {
        {"push 0\ninitObject", "2"},
        {"push 0 \"LoadVars\"\nnewObject", "2"},
        {"push 0\ninitArray", "undefined"},
        {"push 0 \"XML\"\nnewObject", "undefined"},
    };
    for (const auto& c : cases) {
        Loading l;
        EXPECT_EQ(l.Run(decodeInto(c.made, "a=1&b=2", "b")), std::vector<std::string>{c.b}) << c.made;
    }
    Loading l;
    EXPECT_EQ(l.Run("push \"System\"\ngetVariable\npush \"useCodepage\" true\nsetMember\n" +
                    decodeInto("push 0\ninitObject", "a=%E9", "a")),
              std::vector<std::string>{"\xC3\xA9"});
    SetSystemEncodingForTesting(nullptr);
}

}  // namespace
