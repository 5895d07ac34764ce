// The login page's texts: the room check of a server's XML answer (a table of answers), the movie
// URL on the room page (a table of launch parameters), the session token, and the call that gives
// the page its data, run by a real script engine (duk) to show that the page receives exactly the
// saved texts and that an apostrophe or a quote in them runs no script of its own.
#include "products/player/QuenthAddIn/LoginPageBridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;

const std::string kRoom = "https://meet.example.com/room1?launcher=false";

std::string Answer(const std::string& name, const std::string& version, const std::string& extra = "") {
    return "<results><status code=\"ok\"/>" + extra + "<common><account><name>" + name + "</name></account><version>" +
           version + "</version></common></results>";
}

}  // namespace

TEST(LoginPageBridge, TheRoomCheckOfTheServersAnswer) {
    const std::string data = std::string("{\"account\":\"") + kAccountNamePlaceholder + "\",\"rooms\":[]}";
    struct Case {
        const char* what;
        std::string redirect;
        std::string dataString;
        std::optional<RoomAnswer> answer;
        int32_t state;
        bool tokens;
        std::string stored;
    };
    const Case cases[] = {
        {"9.7.1 takes no tokens", kRoom, data, RoomAnswer{200, Answer("acme", "9.7.1")}, kLoginNoError, false,
         "{\"account\":\"acme\",\"rooms\":[]}"},
        {"9.7.2 takes tokens", kRoom, data, RoomAnswer{200, Answer("acme", "9.7.2")}, kLoginNoError, true,
         "{\"account\":\"acme\",\"rooms\":[]}"},
        {"dev counts as 0", kRoom, data, RoomAnswer{200, Answer("acme", "9.7.dev")}, kLoginNoError, false,
         "{\"account\":\"acme\",\"rooms\":[]}"},
        {"quotes and backslashes as references", kRoom, data, RoomAnswer{200, Answer("O'Brien \"Co\" a\\b", "10.0.0")},
         kLoginNoError, true, "{\"account\":\"O&#39;Brien &#34;Co&#34; a&#92;b\",\"rooms\":[]}"},
        {"a content item", kRoom, data, RoomAnswer{200, Answer("acme", "9.7.2", "<sco icon=\"pelmora-html5\"/>")},
         kLoginContentItem, false, ""},
        {"an icon that is no content type", kRoom, data,
         RoomAnswer{200, Answer("acme", "9.7.2", "<sco icon='meeting'/>")}, kLoginNoError, true,
         "{\"account\":\"acme\",\"rooms\":[]}"},
        {"no data", kRoom, data, RoomAnswer{200, "<results><status code=\"no-data\"><invalid/></status></results>"},
         kLoginRoomUnusable, false, ""},
        {"the login address", "https://meet.example.com/system/login?x=1", data,
         RoomAnswer{200, Answer("acme", "9.7.2")}, kLoginRoomUnusable, false, ""},
        {"a server error", kRoom, data, RoomAnswer{500, Answer("acme", "9.7.2")}, kLoginRoomUnusable, false, ""},
        {"no answer", kRoom, data, std::nullopt, kLoginRoomUnusable, false, ""},
        {"no data string", kRoom, "", RoomAnswer{200, Answer("acme", "9.7.2")}, kLoginRoomUnusable, true, ""},
    };
    for (const Case& c : cases) {
        const RoomCheck check = CheckRoom(c.redirect, c.dataString, c.answer);
        EXPECT_EQ(check.errorState, c.state) << c.what;
        EXPECT_EQ(check.serverSupportsTokens, c.tokens) << c.what;
        EXPECT_EQ(check.dataString, c.stored) << c.what;
    }
    // Fewer than 20 characters after the quote are still matched.
    EXPECT_TRUE(CheckForContent("<a icon=\"mp4"));
    EXPECT_FALSE(CheckForContent("<a icon="));
}

TEST(LoginPageBridge, TheServerAndTheRequestsOfARedirect) {
    EXPECT_EQ(MeetingHostUrl("http://user@Meet.example.com:8443/a/b?c=d#e"), "https://Meet.example.com/a/b");
    EXPECT_EQ(MeetingHostUrl("https://meet.example.com"), "https://meet.example.com");
    EXPECT_EQ(MeetingHostUrl("login.html"), "");
    EXPECT_EQ(MeetingHostUrl("https://meet.example.com:99999/"), "");
    EXPECT_EQ(RoomRequestUrl(kRoom), kRoom + "&mode=xml");
    EXPECT_EQ(TokenLoadUrl(kRoom, "tok"), kRoom + "&session=tok");
}

TEST(LoginPageBridge, TheMovieOfTheRoomPage) {
    struct Case {
        const char* what;
        std::string launch, host, element, variables;
        std::string url;
        bool maximize;
    };
    const Case cases[] = {
        {"dwzUrl and an escaped URL", "dwzUrl=https%3A%2F%2Fmeet.example.com%2Fcommon%2Fshell.dwz%3Fa%3D1", "", "", "",
         "https://meet.example.com/common/shell_sgn.dwz?a=1", false},
        {"a path under the host", "%2Fcommon%2Fmeeting.dwz", "https://meet.example.com", "", "",
         "https://meet.example.com/common/meeting.dwz", true},
        {"an absolute URL as it is", "https%3A%2F%2Fcdn.example.com%2Fshell.dwz", "https://meet.example.com", "", "",
         "https://cdn.example.com/shell.dwz", true},
        {"the embedded movie", "", "", "<object id=\"theZorvelObj\"></object>",
         "dwzUrl=https%3A%2F%2Fmeet.example.com%2Fshell.dwz", "https://meet.example.com/shell_sgn.dwz", false},
        {"variables without the movie element", "", "", "", "dwzUrl=https%3A%2F%2Fx%2Fshell.dwz", "", false},
        {"a broken escape stays", "dwzUrl=https%3A%2F%2Fx%2F%zz", "", "", "", "https://x/%zz", false},
        {"nothing", "", "https://meet.example.com", "", "", "", false},
    };
    for (const Case& c : cases) {
        const MovieUrl movie = FindMovieUrl(c.launch, c.host, c.element, c.variables);
        EXPECT_EQ(movie.url, c.url) << c.what;
        EXPECT_EQ(movie.maximize, c.maximize) << c.what;
    }
    EXPECT_EQ(SessionTokenOf("https://x/shell.dwz?a=1&session=abc123&b=2"), "abc123");
    EXPECT_EQ(SessionTokenOf("https://x/shell.dwz?session=last"), "last");
    EXPECT_FALSE(SessionTokenOf("https://x/shell.dwz?session=&b").has_value());
    EXPECT_FALSE(SessionTokenOf("https://x/shell.dwz?a=1").has_value());
}

// The call is run by duk beside a page function that prints what it receives; any script of the
// texts' own would print "injected".
TEST(LoginPageBridge, ThePageReceivesTheSavedTextsExactlyAndRunsNothingOfThem) {
    quenth::testpeers::TempDirectory folder("loginbridge");
    struct Case {
        std::string data;
        int32_t state;
        std::string errorUrl;
        std::string received;
    };
    const std::string hostile = "');print('injected');('\\\"";
    const Case cases[] = {
        {"{\"a\":\"c:\\\\dir\"}", kLoginNoError, "ignored", "{\"a\":\"c:\\\\dir\"}|0|"},
        {hostile, kLoginRoomUnusable, "https://x/'+print('injected')+'",
         hostile + "|1|https://x/'+print('injected')+'"},
        {"line\nbreak\x01 \xE2\x80\xA8 end", kLoginContentItem, "\"", "line\nbreak\x01 \xE2\x80\xA8 end|2|\""},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = (folder.Path() / ("call" + std::to_string(index++) + ".js")).string();
        std::ofstream(path, std::ios::binary)
            << "function meetingsDataFromAddin(d, s, u) { print(d + '|' + s + '|' + u); }\n"
            << MeetingsDataScript(c.data, c.state, c.errorUrl) << ";\n";
        const auto result = quenth::testpeers::RunProgram({"/usr/bin/duk", path}, 30s);
        ASSERT_EQ(result.exit_code, 0) << result.Describe();
        EXPECT_EQ(result.output, c.received + "\n");
        EXPECT_EQ(result.output.find("injected\n"), std::string::npos);
    }
}

TEST(LoginPageBridge, OnlyTheTwoBridgeCallsAreTaken) {
    EXPECT_EQ(ParseBridgeMessage("saveDataFromJS"), BridgeCall::SaveData);
    EXPECT_EQ(ParseBridgeMessage("removeToken"), BridgeCall::RemoveToken);
    for (const char* other : {"", "removeAllTokens", "saveDataFromJS ", "RemoveToken"})
        EXPECT_FALSE(ParseBridgeMessage(other).has_value()) << other;
    EXPECT_FALSE(ParseBridgeMessage(std::string("removeToken\0", 12)).has_value());
}

TEST(LoginPageBridge, ThePagesReportIsReadWithinItsBounds) {
    const std::optional<PageReport> full =
        ParsePageReport(R"({"remember":true,"data":"{\"rooms\":[]}","room":"meet.example.com/r","launch":"dwzUrl=x",)"
                        R"("host":"https://h","movie":"<object id=\"theZorvelObj\">","vars":"dwzUrl=y"})");
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(full->remember);
    EXPECT_EQ(full->dataString, "{\"rooms\":[]}");
    EXPECT_EQ(full->roomAddress, "meet.example.com/r");
    EXPECT_EQ(full->launchParameters, "dwzUrl=x");
    EXPECT_EQ(full->hostValue, "https://h");
    EXPECT_EQ(full->movieElement, "<object id=\"theZorvelObj\">");
    EXPECT_EQ(full->movieVariables, "dwzUrl=y");

    const std::optional<PageReport> sparse = ParsePageReport(R"({"launch":"a"})");
    ASSERT_TRUE(sparse.has_value());
    EXPECT_FALSE(sparse->remember);
    EXPECT_EQ(sparse->launchParameters, "a");
    EXPECT_TRUE(sparse->dataString.empty());

    const std::string longText(kMaxPageText + 1, 'a');
    const std::string refused[] = {"", "[]", "\"text\"", R"({"remember":"true"})", R"({"data":1})",
                                   R"({"launch":{"a":"b"}})", R"({"data":"a","data":"b"})", R"({"data":"a")",
                                   R"({"vars":")" + longText + "\"}",
                                   // Deeper than the reader's limit: refused, not thrown.
                                   std::string(60, '[') + "1" + std::string(60, ']'),
                                   R"({"data":)" + std::string(20, '[') + std::string(20, ']') + "}"};
    for (const std::string& text : refused) EXPECT_FALSE(ParsePageReport(text).has_value()) << text.substr(0, 40);
    const std::string justFits(kMaxPageText, 'a');
    EXPECT_TRUE(ParsePageReport(R"({"vars":")" + justFits + "\"}").has_value());
}

TEST(LoginPageBridge, TheEditingShortcutsOfThePage) {
    struct Case {
        bool command;
        const char* characters;
        LoginKey key;
    };
    const Case cases[] = {
        {true, "a", LoginKey::SelectAll}, {true, "c", LoginKey::Copy},   {true, "v", LoginKey::Paste},
        {true, "x", LoginKey::Cut},       {true, "b", LoginKey::GoBack}, {true, "z", LoginKey::Other},
        {true, "A", LoginKey::Other},     {true, "", LoginKey::Other},   {false, "a", LoginKey::Other},
        {false, "b", LoginKey::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoginKeyEquivalent(c.command, c.characters), c.key) << c.command << " " << c.characters;
}
