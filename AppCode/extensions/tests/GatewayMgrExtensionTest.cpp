// The gatewayMgr extension from a page on WebKit, over a gateway client that records: the page's
// parameters and the status codes back to the page. The handler and the client live in the web
// process; the probe's commands read the client's records and call its sink there.
#include "WebKitHandlerPage.h"

class GatewayMgrExtensionTest : public WebKitHandlerPage {
 protected:
  std::string call(const std::string& code) { return eval("quenthApp.gatewayMgr." + code); }
  std::string init(int index, const std::string& field) { return command("gatewayInit", index, 0, field); }
  std::string registration(int index, const std::string& field) { return command("gatewayRegistration", index, 0, field); }
  std::string count(const std::string& records) { return command("gatewayCount", 0, 0, records); }
};

TEST_F(GatewayMgrExtensionTest, ThePagesParametersReachTheGatewayClient) {
  EXPECT_EQ(call("initClient({appId: 'app', userId: 'u7', reactiveMode: true, websocketFallback: true,"
                 " forcedWebsocketFallback: false})"),
            "boolean true");
  EXPECT_EQ(call("initClient({})"), "boolean true");
  EXPECT_EQ(call("initClient()"), "boolean true");
  EXPECT_EQ(call("initClient({appId: 5, websocketFallback: null, reactiveMode: 'yes'})"), "boolean true");
  ASSERT_EQ(count("inits"), "4");
  EXPECT_EQ(init(0, "appId"), "app");
  EXPECT_EQ(init(0, "userId"), "u7");
  EXPECT_EQ(init(0, "reactiveMode"), "true");
  EXPECT_EQ(init(0, "websocketFallback"), "true");
  EXPECT_EQ(init(0, "forcedWebsocketFallback"), "false");
  EXPECT_EQ(init(0, "alias"), "");
  // An empty object turns reactive mode off; no object at all keeps it on.
  EXPECT_EQ(init(1, "appId"), "");
  EXPECT_EQ(init(1, "reactiveMode"), "false");
  EXPECT_EQ(init(2, "reactiveMode"), "true");
  EXPECT_EQ(init(3, "appId"), "");
  EXPECT_EQ(init(3, "websocketFallback"), "false");
  EXPECT_EQ(init(3, "reactiveMode"), "false");

  command("gatewayResult", 0);
  EXPECT_EQ(call("registerClient({gatewayUrl: 'wss://gw.example.com/ws', deviceId: 'd', clientId: 'c', token: 'secret-token'})"),
            "boolean false");
  ASSERT_EQ(count("registrations"), "1");
  EXPECT_EQ(registration(0, "gatewayUrl"), "wss://gw.example.com/ws");
  EXPECT_EQ(registration(0, "deviceId"), "d");
  EXPECT_EQ(registration(0, "clientId"), "c");
  EXPECT_EQ(registration(0, "token"), "secret-token");
  EXPECT_EQ(call("unRegisterClient()"), "boolean false");
  EXPECT_EQ(logText().find("secret-token"), std::string::npos);
}

TEST_F(GatewayMgrExtensionTest, BitRateAndStatistics) {
  EXPECT_EQ(call("setPublishedVideoMaxBitRate(800000)"), "boolean true");
  EXPECT_EQ(call("setPublishedVideoMaxBitRate()"), "boolean true");  // nothing passed on
  EXPECT_EQ(call("getPublisherStats(0)"), "string \"{\\\"av\\\":1}\"");
  EXPECT_EQ(call("getPublisherStats(2)"), "string \"{\\\"screen\\\":1}\"");
  EXPECT_EQ(command("gatewayBitRates"), "800000");
}

TEST_F(GatewayMgrExtensionTest, WrongCallsReachNothing) {
  const std::pair<const char*, const char*> calls[] = {
      {"initClient('app')", "boolean false"},
      {"initClient([1, 2])", "boolean false"},
      {"registerClient(7)", "boolean false"},
      {"setPublishedVideoMaxBitRate('fast')", "boolean false"},
      {"setPublishedVideoMaxBitRate(1.5)", "boolean false"},
      {"getPublisherStats()", "undefined undefined"},
      {"getPublisherStats('x')", "undefined undefined"},
      {"setStreamClientStatusCallback()", "boolean false"},
  };
  for (const auto& [code, result] : calls) EXPECT_EQ(call(code), result) << code;
  EXPECT_EQ(count("inits"), "0");
  EXPECT_EQ(count("registrations"), "0");
  EXPECT_EQ(count("bitRates"), "0");
  const std::string log = logText();
  for (const char* name : {"initClient", "registerClient", "setPublishedVideoMaxBitRate", "getPublisherStats",
                           "setStreamClientStatusCallback"}) {
    EXPECT_NE(log.find(std::string(name) + " ignored: expected arguments"), std::string::npos) << name;
  }
}

TEST_F(GatewayMgrExtensionTest, StatusCodesReachThePageOnItsThread) {
  ASSERT_EQ(command("gatewaySinkIsHandler"), "true");
  // Before any callback: the status code is dropped with a line, the others silently.
  command("gatewayStatus", 0, 3);
  command("gatewayStatus", 1, 4);
  command("gatewayStatus", 2, 2);
  const std::string before = logText();
  EXPECT_NE(before.find("callStreamClientStatusCallback No callback handler"), std::string::npos);
  EXPECT_EQ(before.find("callStreamClientConnStatusCallback"), std::string::npos);
  EXPECT_EQ(before.find("callStreamClientIceStatusCallback"), std::string::npos);

  run("quenthApp.gatewayMgr.setStreamClientStatusCallback(function (c) { quenthApp.probe.report('status ' + c); });"
      "quenthApp.gatewayMgr.setStreamClientConnStatusCallback(function (c) { quenthApp.probe.report('conn ' + c); });"
      "quenthApp.gatewayMgr.setStreamClientIceStatusCallback(function (c) { quenthApp.probe.report('ice ' + c); });");
  // Connection 3, ICE 3 and status 5 from another thread of the web process.
  EXPECT_EQ(command("gatewayStatusFromAThread"), "0");
  EXPECT_EQ(reports(), (std::vector<std::string>{"conn 3", "ice 3", "status 5"}));
  // What is no function is kept, and the code it would get is dropped.
  EXPECT_EQ(call("setStreamClientStatusCallback('nope')"), "boolean true");
  clearReports();
  command("gatewayStatus", 0, 3);
  EXPECT_TRUE(reports().empty());
}

