// The loginPage extension from a page on WebKit: cookies, meeting data, properties and the
// messages the browser process receives. The handler, the flags it sets and the credential store
// are the web process's; the probe's commands read and fill them there.
#include "WebKitHandlerPage.h"

class LoginPageExtensionTest : public WebKitHandlerPage {};

TEST_F(LoginPageExtensionTest, SessionAndTokenRequestsGoToTheBrowser) {
  EXPECT_EQ(eval("quenthApp.loginPage.saveSessionOnLogin()"), "boolean true");
  EXPECT_EQ(command("needToSaveSession"), "true");
  EXPECT_EQ(eval("quenthApp.loginPage.saveExtraOnLogin()"), "boolean true");
  EXPECT_EQ(command("needToSaveRefreshToken"), "true");
  EXPECT_EQ(eval("quenthApp.loginPage.validateExtra()"), "boolean true");
  EXPECT_EQ(eval("quenthApp.loginPage.loadStartupPage()"), "boolean true");
  EXPECT_EQ(eval("quenthApp.loginPage.getDataForUrl('https://m/data', 'k=v')"), "undefined undefined");
  EXPECT_EQ(receivedNames(), (std::vector<std::string>{"saveSessionMsg", "saveRefreshToken", "validateRefreshToken",
                                                       "loadStartupPage", "getDataForUrlMsg"}));
  auto session = received("saveSessionMsg")[0].arguments;
  ASSERT_EQ(session->GetSize(), 1u);
  EXPECT_EQ(session->GetType(0), VTYPE_BOOL);
  EXPECT_TRUE(session->GetBool(0));
  EXPECT_EQ(received("validateRefreshToken")[0].arguments->GetSize(), 0u);
  auto data = received("getDataForUrlMsg")[0].arguments;
  EXPECT_EQ(data->GetString(0).ToString(), "https://m/data");
  EXPECT_EQ(data->GetString(1).ToString(), "k=v");
  EXPECT_EQ(eval("quenthApp.loginPage.getStartupUrl()"),
            "string \"" + command("startupUrl") + "\"");
}

TEST_F(LoginPageExtensionTest, CookiesAreClearedAfterTheBrowserIsTold) {
  command("saveCookie", 0, 0, "https://meet.example.com/ VAZEDAVIROZIRO s1");
  EXPECT_EQ(eval("quenthApp.loginPage.haveCookies()"), "boolean true");
  // No stored item matches: the browser is told all the same.
  EXPECT_EQ(eval("quenthApp.loginPage.clearCookieForDomain('other.example.com')"), "boolean true");
  EXPECT_EQ(eval("quenthApp.loginPage.haveCookies()"), "boolean true");
  EXPECT_EQ(eval("quenthApp.loginPage.clearCookieForDomain('meet.example.com')"), "boolean true");
  EXPECT_EQ(eval("quenthApp.loginPage.haveCookies()"), "boolean false");
  command("saveCookie", 0, 0, "https://meet.example.com/ VAZEDAVIROZIRO s2");
  EXPECT_EQ(eval("quenthApp.loginPage.clearCookies()"), "boolean true");
  EXPECT_EQ(eval("quenthApp.loginPage.haveCookies()"), "boolean false");
  ASSERT_EQ(receivedNames(), (std::vector<std::string>{"clearCookieForDomain", "clearCookieForDomain", "clearCookies"}));
  EXPECT_EQ(received("clearCookieForDomain")[0].arguments->GetString(0).ToString(), "other.example.com");
  EXPECT_EQ(received("clearCookies")[0].arguments->GetSize(), 0u);
}

TEST_F(LoginPageExtensionTest, MeetingDataRoundTripsAsAnObject) {
  EXPECT_EQ(eval("quenthApp.loginPage.getMeetingData()"), "undefined undefined");
  EXPECT_EQ(eval("quenthApp.loginPage.meetingDataToAddin('{\"a\":1,\"b\":[\"x\"]}')"), "boolean true");
  EXPECT_EQ(eval("quenthApp.loginPage.getMeetingData()"), "object {\"a\":1,\"b\":[\"x\"]}");
  // Empty containers and text that is no JSON give nothing.
  for (const char* data : {"{}", "[]", "not json", ""}) {
    EXPECT_EQ(eval(std::string("quenthApp.loginPage.meetingDataToAddin('") + data + "')"), "boolean true") << data;
    EXPECT_EQ(eval("quenthApp.loginPage.getMeetingData()"), "undefined undefined") << data;
  }
}

TEST_F(LoginPageExtensionTest, StubsAndWrongCalls) {
  EXPECT_EQ(eval("quenthApp.loginPage.logString('x')"), "undefined undefined");
  EXPECT_EQ(eval("quenthApp.loginPage.saveProperty('k', 'v')"), "boolean false");
  EXPECT_EQ(eval("quenthApp.loginPage.loadProperty('k')"), "string \"\"");
  const std::pair<const char*, const char*> calls[] = {
      {"quenthApp.loginPage.clearCookieForDomain()", "boolean false"},
      {"quenthApp.loginPage.clearCookieForDomain(7)", "boolean false"},
      {"quenthApp.loginPage.getDataForUrl('https://m/data')", "undefined undefined"},
      {"quenthApp.loginPage.meetingDataToAddin({a: 1})", "boolean false"},
      {"quenthApp.loginPage.loadProperty()", "string \"\""},
  };
  for (const auto& [call, result] : calls) EXPECT_EQ(eval(call), result) << call;
  EXPECT_TRUE(received().empty());
  const std::string log = logText();
  for (const char* name : {"clearCookieForDomain", "getDataForUrl", "meetingDataToAddin", "loadProperty"}) {
    EXPECT_NE(log.find(std::string(name) + " ignored: expected arguments"), std::string::npos) << name;
  }
  EXPECT_EQ(log.find("logString"), std::string::npos);
}
