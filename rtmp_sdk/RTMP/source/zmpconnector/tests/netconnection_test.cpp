// The connection without a server: the application name taken from a URL, what a new
// connection refuses, and the answers it can be handed directly.

#include <gtest/gtest.h>

#include <thread>

#include "zmpconnector/testing/amf0test.h"
#include "conndoubles.h"
#include "recordingsinks.h"
#include "zmpconnector/netconnection.h"

using namespace zmp;

namespace conntest {
namespace {

using namespace std::chrono_literals;

TEST(ApplicationFromUrlTest, SplitsApplicationAndInstance) {
  struct Case {
    const char* url;
    const char* app;
    const char* instance;
  };
  for (const Case& c : {Case{"rtmp://host:1935/room/inst/x", "room", "inst/x"}, Case{"rtmp://host:1935/room", "room", ""},
                        Case{"rtmp://host/room/", "room", ""}, Case{"rtmp://host", "", ""},
                        Case{"rtmp://host/room?x=1", "room?x=1", ""}, Case{"rtmpt:/room/i", "room", "i"},
                        Case{"/a://b/c", "a:", "/b/c"}, Case{"", "", ""}, Case{"x", "", ""}, Case{"ab", "", ""}}) {
    SCOPED_TRACE(c.url);
    std::string app;
    std::string instance;
    NsZmpConnector::getApplicationFromUrl(Url(c.url), app, instance);
    EXPECT_EQ(app, c.app);
    EXPECT_EQ(instance, c.instance);
  }
}

TEST(NetConnectionTest, ANewConnectionRefusesWhatNeedsAServer) {
  RecordingConnectionSink sink;
  auto capture = std::make_shared<LogCapture>();
  NsCommon::setLogger(capture);
  auto connection = createNetConnection(&sink, kAmfEncodingType_Amf0);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->getObjectEncoding(), kAmfEncodingType_Amf0);
  EXPECT_TRUE(connection->setObjectEncoding(kAmfEncodingType_Amf3));
  EXPECT_EQ(connection->getObjectEncoding(), kAmfEncodingType_Amf3);
  EXPECT_FALSE(connection->isConnected());
  EXPECT_FALSE(connection->connect("", nullptr));
  EXPECT_TRUE(capture->Contains("[NetConnection]: No url specified in connect() "));
  EXPECT_EQ(connection->getURI(), "");
  EXPECT_EQ(connection->createStream(std::make_shared<RecordingStreamEvents>()), nullptr);
  EXPECT_TRUE(capture->Contains("Stream creation failed since connection to the server is not yet established."));
  EXPECT_FALSE(connection->setSendTimeout(1s));
  EXPECT_FALSE(connection->setKeepAliveTimeout(1s));
  connection->setOutputBufferSize(1000, kWriteBufferType_Gather);
  EXPECT_EQ(connection->getOutputBufferSize(kWriteBufferType_Gather), 0u);
  EXPECT_TRUE(capture->Contains("[NetConnection]: Buffer Size cannot be set before establishing the connection with the server."));
  EXPECT_TRUE(connection->setNetworkInterface("127.0.0.1", "0"));
  EXPECT_FALSE(connection->addHeader("", "v"));
  EXPECT_TRUE(capture->Contains("[NetConnection]: Exception encountered in addHeader() 19"));
  connection->close(true);  // no channel: nothing to report
  connection.reset();
  NsCommon::setLogger(nullptr);
  EXPECT_TRUE(sink.statuses.All().empty());
}

TEST(NetConnectionTest, ConnectAnswersOfUnexpectedKindsGiveEmptyFields) {
  RecordingConnectionSink sink;
  auto handle = createNetConnection(&sink, kAmfEncodingType_Amf0);
  auto* connection = dynamic_cast<NetConnection*>(handle.get());
  ASSERT_NE(connection, nullptr);
  // "code" as a number, "level" as null, "objectEncoding" as a string: no field is made up.
  connection->OnResult(kCommandResponse_Error,
                       Buffer(Null() + Obj({{"code", Num(5)}, {"level", Null()}, {"objectEncoding", Str("3")},
                                            {"description", Str("d")}})));
  connection->OnResult(kCommandResponse_Success, Buffer(Null() + Obj({{"code", Str("ignored")}})));
  connection->OnResult(kCommandResponse_Result, Buffer(Str("not an object")));
  ASSERT_EQ(sink.statuses.WaitForCount(1).size(), 1u);
  // Only the first answer reports: no second status comes within the quiet window.
  auto statuses = sink.statuses.WaitForCount(2, kQuietWindow);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].info.code, "");
  EXPECT_EQ(statuses[0].info.level, "");
  EXPECT_EQ(statuses[0].info.objectEncoding, 0);
  EXPECT_EQ(statuses[0].info.description, "d");
  // A "_result" whose status cannot be read does not connect.
  EXPECT_FALSE(handle->isConnected());
}

TEST(NetConnectionDeathTest, ListenIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto connection = createNetConnection(nullptr, kAmfEncodingType_Amf0);
  EXPECT_DEATH(connection->Listen(), "Listen is not supported by the client connection");
}

}  // namespace
}  // namespace conntest
