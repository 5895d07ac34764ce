// A script publishes a stream on nginx's RTMP module (free loopback port) and sends data messages
// on it. nginx takes the stream's metadata from the "@setDataFrame" message and shows it on its
// statistics page, which the test reads; sends before publishing go nowhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/waitfor.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

std::string SenderScript(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var publisher: NetStream = null;\n"
           "function onPublisherStatus(e: NetStatusEvent): void {\n"
           "    trace('publisher', e.info.code);\n"
           "    if (e.info.code != 'NetStream.Publish.Start') return;\n"
           "    publisher.send('@setDataFrame', 'onMetaData',\n"
           "                   {width: 320, height: 240, framerate: 25, videocodecid: 7, audiocodecid: 10});\n"
           "    trace('sent');\n"
           "}\n"
           "function onConnectionStatus(e: NetStatusEvent): void {\n"
           "    trace('connection', e.info.code);\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    publisher = new NetStream(connection);\n"
           "    publisher.addEventListener(NetStatusEvent.NET_STATUS, onPublisherStatus);\n"
           "    // Neither publishing nor playing: nothing goes (a stream nginx would take as metadata).\n"
           "    publisher.send('@setDataFrame', 'onMetaData', {width: 111, height: 99});\n"
           "    publisher.publish('d');\n"
           "}\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, onConnectionStatus);\n"
           "connection.connect('" +
           url + "');\n";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(NetStreamSendOverNginx, MetadataSentOnAPublishedStreamReachesTheServer) {
    NginxRtmpOptions options;
    options.http_control = true;
    options.applications = {RtmpApplication("live")};
    NginxRtmpServer server(options);
    QUENTH_START_PEER(server.Start());

    std::string stat;
    ScriptRunOptions runOptions;
    runOptions.remote = true;
    runOptions.collectBetween = false;
    runOptions.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!Has(CurrentLines(), "sent")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ::testing::PrintToString(CurrentLines());
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(seen, 50);
        }
        // nginx raises no event a client hears when it takes metadata: its page is read until it
        // shows them, while the connection stays up.
        PollUntil(
            [&] {
                DeliverStreamNotices(core);
                stat = server.HttpGet("/stat").value_or("");
                return stat.find("<width>320</width>") != std::string::npos;
            },
            20s, 50ms);
    };
    ScriptRun result = RunPrograms({SenderScript(server.Url("live"))}, runOptions);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_TRUE(Has(result.lines, "publisher NetStream.Publish.Start")) << ::testing::PrintToString(result.lines);
    EXPECT_NE(stat.find("<name>d</name>"), std::string::npos) << stat;
    EXPECT_NE(stat.find("<width>320</width>"), std::string::npos) << stat;
    EXPECT_NE(stat.find("<height>240</height>"), std::string::npos) << stat;
    EXPECT_EQ(stat.find("<width>111</width>"), std::string::npos) << stat;
}

}  // namespace
