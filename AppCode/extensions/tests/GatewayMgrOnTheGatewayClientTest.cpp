// The gatewayMgr extension from a page on WebKit through the application's gateway client, on the
// scripted WebRTC client layer. The handler, the client and its layer live in the web process (the
// probe module built for this suite); the probe's commands read the scripted client, settle its
// registration, start the camera's stream and connect its upstream there.
#include "WebKitHandlerPage.h"

#include <algorithm>

class GatewayMgrOnTheGatewayClientTest : public WebKitHandlerPage {
 protected:
  std::string client(const std::string& field) { return command("gatewayClient", 0, 0, field); }
};

TEST_F(GatewayMgrOnTheGatewayClientTest, ThePageRegistersAndHearsTheCameraStreamConnect) {
  run("quenthApp.gatewayMgr.setStreamClientStatusCallback(function (c) { quenthApp.probe.report('status ' + c); });"
      "quenthApp.gatewayMgr.setStreamClientConnStatusCallback(function (c) { quenthApp.probe.report('conn ' + c); });");
  EXPECT_EQ(eval("quenthApp.gatewayMgr.initClient({appId: 'app-1', userId: 'user-7', reactiveMode: true})"), "boolean true");
  eval("quenthApp.gatewayMgr.registerClient({gatewayUrl: 'wss://gateway.test/ws', deviceId: 'device-3',"
       " clientId: 'client-4', token: 'token-5'})");
  ASSERT_NE(client("gatewayUrl"), "no client");
  EXPECT_EQ(client("gatewayUrl"), "wss://gateway.test/ws");
  EXPECT_EQ(client("applicationId"), "app-1");
  EXPECT_EQ(client("userId"), "user-7");
  EXPECT_EQ(client("deviceId"), "device-3");
  EXPECT_EQ(client("clientId"), "client-4");
  EXPECT_EQ(client("tokens"), "token-5");
  command("gatewayGrant");

  // The camera handler's start, then the gateway connects the camera's upstream.
  command("gatewayStartVideo", 640, 360, "15");
  ASSERT_EQ(command("gatewayConnections"), "1");
  command("gatewayConnect", 0);
  auto got = reports();
  EXPECT_NE(std::find(got.begin(), got.end(), "conn 4"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "status 3"), got.end());
  EXPECT_EQ(eval("typeof quenthApp.gatewayMgr.getPublisherStats(0)"), "string \"string\"");
}
