// The connection handler without a server: which commands it takes, which it refuses, and that
// nothing the page sends makes it throw or reach the library.
#include "bridge/IConnectionHandler.h"
#include "bridge/RtmpConnectionHandler.h"

#include "LogCapture.h"
#include "RoadTestHelpers.h"
#include "bridge/testing/RecordingMeetingConn.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace roadtest;

std::unique_ptr<IConnectionHandler> RtmpHandler(IMeetingConnSink* page) {
  return IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, page);
}

TEST(ConnectionHandlerTest, OnlyTheRtmpTypeHasAHandler) {
  const std::size_t mark = CLogCapture::mark();
  auto handler = RtmpHandler(nullptr);
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->connectionType(), kConnectionType_Rtmp);
  EXPECT_TRUE(handler->isLive());
  EXPECT_NE(CLogCapture::textSince(mark).find("(info) : Creating RTMP Connectionnhandler"), std::string::npos);
  EXPECT_FALSE(IConnectionHandler::createConnectionHandler(kConnectionType_WebSocket, nullptr));
  EXPECT_FALSE(IConnectionHandler::createConnectionHandler(static_cast<TConnectionType>(7), nullptr));
}

// The histogram dump lists each stream's receive and packet timings in ascending gap order.
TEST(ConnectionHandlerTest, TheAudioHistogramTextListsEachStreamsTimings) {
  using Histogram = IConnectionHandler::TGapHistogram;
  using std::chrono::milliseconds;
  const struct {
    std::map<std::string, std::pair<Histogram, Histogram>> maps;
    const char* text;
  } cases[] = {
      {{}, "Audio histogram\r\n"},
      {{{"7", {{}, {}}}}, "Audio histogram\r\nStream : 7\r\nRecv timings \r\n\r\nPacket timings \r\n\r\n"},
      {{{"b", {{{milliseconds(40), 2}, {milliseconds(20), 9}}, {{milliseconds(21), 1}}}},
        {"a", {{{milliseconds(0), 3}}, {}}}},
       "Audio histogram\r\nStream : a\r\nRecv timings \r\n0,3::\r\nPacket timings \r\n\r\n"
       "Stream : b\r\nRecv timings \r\n20,9::40,2::\r\nPacket timings \r\n21,1::\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CRtmpConnectionHandler::audioHistogramText(c.maps), c.text);
}

// Only a process that dumps histograms has the thread: it logs every five seconds, and the
// handler's destruction wakes and ends it.
TEST(ConnectionHandlerTest, TheHistogramThreadDumpsEveryFiveSecondsOnlyWhenEnabled) {
  CRecordingMeetingConn page;
  page.setDumpAudioHistogram(true);
  const std::size_t mark = CLogCapture::mark();
  auto handler = RtmpHandler(&page);
  EXPECT_TRUE(CLogCapture::waitFor("Audio histogram", mark, std::chrono::seconds(30)));
  handler.reset();

  page.setDumpAudioHistogram(false);
  const std::size_t quiet = CLogCapture::mark();
  handler = RtmpHandler(&page);
  handler.reset();
  EXPECT_EQ(CLogCapture::textSince(quiet).find("Audio histogram"), std::string::npos);
}

TEST(ConnectionHandlerTest, CommandsItCannotActOnAreRefusedWithoutAnEvent) {
  CRecordingMeetingConn page;
  auto handler = RtmpHandler(&page);
  struct Case {
    const char* command;
    // Text the log must hold for the refusal; empty when the refusal is silent.
    const char* logged;
  };
  const Case cases[] = {
      // Not a command at all.
      {"[1, 2]", "handleCommand refused: the command is not an object"},
      {"\"NCFunc\"", "handleCommand refused: the command is not an object"},
      {"null", "handleCommand refused: the command is not an object"},
      {"{\"type\": 5}", "handleCommand refused: member type is not a string"},
      {"{\"type\": [\"NCFunc\"]}", "handleCommand refused: member type is not a string"},
      // Types and methods are compared whole and case-sensitively.
      {"{}", ""},
      {"{\"type\": \"ncfunc\", \"method\": \"close\"}", ""},
      {"{\"type\": \"NCFunc \", \"method\": \"close\"}", ""},
      {"{\"type\": \"NCSink\", \"method\": \"onStatus\"}", ""},
      {"{\"type\": \"NCFunc\", \"method\": \"Connect\"}", ""},
      {"{\"type\": \"NCFunc\", \"method\": \"\"}", ""},
      {"{\"type\": \"NCFunc\", \"method\": 1}", "NCFunc refused: member method is not a string"},
      // Members of the wrong kind refuse "connect" before anything changes.
      {R"({"type": "NCFunc", "method": "connect", "url": 5, "params": {}})", "connect refused: member url is not a string"},
      {R"({"type": "NCFunc", "method": "connect", "url": "rtmp://h/a", "params": []})",
       "connect refused: member params is not an object"},
      {R"({"type": "NCFunc", "method": "connect", "url": "rtmp://h/a", "params": "x"})",
       "connect refused: member params is not an object"},
      {R"({"type": "NCFunc", "method": "connect", "url": "rtmp://h/a", "params": {"ticket": 1}})",
       "connect refused: member ticket is not a string"},
      {R"({"type": "NCFunc", "method": "connect", "url": "rtmp://h/a", "params": {"reconnection": "yes"}})",
       "connect refused: member reconnection is not a boolean"},
      {R"({"type": "NCFunc", "method": "connect", "url": "rtmp://h/a", "params": {"dwzUrl": {}}})",
       "connect refused: member dwzUrl is not a string"},
      {R"({"type": "NCFunc", "method": "connect", "url": "rtmp://h/a", "params": {"isLiveMeeting": []}})",
       "connect refused: member isLiveMeeting is not a boolean"},
      {R"({"type": "NCFunc", "method": "connect", "url": "rtmp://h/a", "params": {"encoding": "0"}})",
       "connect refused: member encoding is not a number"},
      // Everything but "connect" needs a connected connection; there is none.
      {R"({"type": "NCFunc", "method": "close"})", ""},
      {R"({"type": "NCFunc", "method": "call", "method-name": "m", "params": [1], "responderId": "r"})", ""},
      {R"({"type": "NCFunc", "method": "createSharedObject", "soName": "so"})", ""},
      {R"({"type": "NCFunc", "method": "createAndConnectSharedObject", "soName": "so"})", ""},
      {R"({"type": "NCFunc", "method": "destroySharedObject", "soName": "so"})", ""},
      {R"({"type": "NCFunc", "method": "createNetStream", "nsId": "1"})", ""},
      {R"({"type": "NCFunc", "method": "destroyNetStream", "nsId": "1"})", ""},
      {R"({"type": "NCFunc", "method": "clearBufferedAudio"})", ""},
      // Shared objects and streams that are not in the tables.
      {R"({"type": "SOFunc", "name": "so", "method": "connect"})", ""},
      {R"({"type": "SOFunc", "name": "", "method": "close"})", ""},
      {R"({"type": "SOFunc", "name": 3, "method": "close"})", "SOFunc refused: member name is not a string"},
      {R"({"type": "NSFunc", "nsId": "1", "method": "play"})", ""},
      {R"({"type": "NSFunc", "nsId": {}, "method": "play"})", "NSFunc refused: member nsId is not a string"},
  };
  for (const Case& c : cases) {
    const std::size_t mark = CLogCapture::mark();
    EXPECT_FALSE(handler->handleCommand(ParseJson(c.command))) << c.command;
    if (*c.logged != '\0') {
      EXPECT_NE(CLogCapture::textSince(mark).find(c.logged), std::string::npos) << c.command;
    }
  }
  EXPECT_TRUE(page.events().empty());
  // None of the refused connects made a connection: there is still nothing to close.
  EXPECT_FALSE(handler->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "close"})")));
}

TEST(ConnectionHandlerTest, ALibraryThatRefusesToStartFailsTheConnect) {
  CRecordingMeetingConn page;
  auto handler = RtmpHandler(&page);
  const std::size_t mark = CLogCapture::mark();
  EXPECT_FALSE(handler->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "connect", "url": "", "params": {}})")));
  const std::string log = CLogCapture::textSince(mark);
  EXPECT_NE(log.find("getHostNameAndPort fetching hostname and port failed 1 "), std::string::npos) << log;
  EXPECT_NE(log.find("connect RTMP Connecting to  with  pacProxyFlag: false "), std::string::npos) << log;
  // The library's own line, through the log bridge.
  EXPECT_NE(log.find("(error) : RTMP Log, "), std::string::npos) << log;
  EXPECT_NE(log.find("[NetConnection]: No url specified in connect() "), std::string::npos) << log;
  // The connection that did not start is not a connected one.
  EXPECT_FALSE(handler->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "close"})")));
  EXPECT_FALSE(handler->handleCommand(
      ParseJson(R"({"type": "NCFunc", "method": "createSharedObject", "soName": "so"})")));
}

// A URL the proxy lookup cannot take says why once, and the connect goes on without a proxy: none
// of these reaches a transport, so the library refuses them at once.
TEST(ConnectionHandlerTest, AUrlWithoutAProxyTargetSaysWhyOnce) {
  struct Case {
    const char* url;
    const char* logged;
  };
  const Case cases[] = {
      {"", "getHostNameAndPort fetching hostname and port failed 1 \n"},
      {"FTP:///movie", "getHostNameAndPort fetching hostname and port failed 2 ftp\n"},
      {"rtmp:///live", "getHostNameAndPort fetching hostname and port failed 3 \n"},
  };
  for (const Case& c : cases) {
    CRecordingMeetingConn page;
    auto handler = RtmpHandler(&page);
    const std::size_t mark = CLogCapture::mark();
    handler->handleCommand(ParseJson(std::string(R"({"type": "NCFunc", "method": "connect", "url": ")") + c.url +
                                     R"(", "params": {}})"));
    const std::string log = CLogCapture::textSince(mark);
    const std::size_t at = log.find(c.logged);
    EXPECT_NE(at, std::string::npos) << c.url << "\n" << log;
    EXPECT_EQ(log.find("fetching hostname and port failed", at + std::strlen(c.logged)), std::string::npos) << c.url << "\n" << log;
    EXPECT_EQ(log.find("identifying  host"), std::string::npos) << c.url << "\n" << log;
    EXPECT_NE(log.find("connect RTMP Connecting to "), std::string::npos) << c.url << "\n" << log;
  }
}

// A loopback port that refuses connections: bound, never listening, for as long as it lives.
class RefusingPort {
 public:
  RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() { ::close(m_fd); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return m_port; }

 private:
  int m_fd;
  int m_port = 0;
};

TEST(ConnectionHandlerTest, TheLogShowsTheMeetingUrlWithItsSecretsMasked) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string port = std::to_string(refusing.port());
  CRecordingMeetingConn page;
  const std::size_t mark = CLogCapture::mark();
  {
    auto handler = RtmpHandler(&page);
    // Refused at once: the connect fails and the page hears why.
    handler->handleCommand(ParseJson(R"({"type": "NCFunc", "method": "connect", "url": "rtmp://alice:S3cretPass@127.0.0.1:)" +
                                     port + R"(/live?token=TOK123secret&sig=SIG999", "params": {}})"));
    ASSERT_TRUE(page.waitForEvent(CRecordingMeetingConn::connectionStatus("NetConnection.Connect.Failed")));
  }
  const std::string log = CLogCapture::textSince(mark);
  const std::string masked = "rtmp://****@127.0.0.1:" + port + "/live?token=****&sig=****";
  EXPECT_NE(log.find("connect RTMP Connecting to " + masked + " with  pacProxyFlag: false "), std::string::npos) << log;
  EXPECT_NE(log.find("onStatus conn=" + masked + " code=\"NetConnection.Connect.Failed\""), std::string::npos) << log;
  EXPECT_NE(log.find("~CRtmpConnectionHandler RTMP Connection with URL " + masked + " closing"), std::string::npos) << log;
  for (const char* secret : {"alice", "S3cretPass", "TOK123", "secret&", "SIG999"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

TEST(ConnectionHandlerTest, EventsWithoutAnExtensionHandlerAreLoggedAndLost) {
  auto handler = RtmpHandler(nullptr);
  const std::size_t mark = CLogCapture::mark();
  EXPECT_FALSE(handler->dispatchJsonVal(ParseJson(R"({"type": "NCSink"})")));
  EXPECT_NE(CLogCapture::textSince(mark).find("(error) : dispatchJsonVal No m_pConnJsExtHandler"), std::string::npos);

  CRecordingMeetingConn page;
  auto withPage = RtmpHandler(&page);
  page.setAccepting(false);
  EXPECT_FALSE(withPage->dispatchJsonVal(ParseJson(R"({"n": 1})")));
  page.setAccepting(true);
  EXPECT_TRUE(withPage->dispatchJsonVal(ParseJson(R"({"n": 2})")));
  ASSERT_EQ(page.events().size(), 2u);
  EXPECT_EQ(page.events()[1], ParseJson(R"({"n": 2})"));
}

// A page whose frame handling holds the stream's video thread until the test lets it go.
class HeldFramePage : public IMeetingConnSink {
 public:
  bool dispatchJson(Json::Value&&) override { return true; }
  bool dispatchVideoImage(const std::string&, CSize, TVideoFramePixels) override {
    entered_.set_value();
    release_.get_future().wait();
    ++frames;
    return true;
  }
  std::future<void> entered() { return entered_.get_future(); }
  void release() { release_.set_value(); }
  int frames = 0;

 private:
  std::promise<void> entered_;
  std::promise<void> release_;
};

// The extension handler detaches before it goes: a frame being handed over keeps it waiting,
// and nothing reaches it afterwards, though the connection's threads go on.
TEST(ConnectionHandlerTest, ADetachedPageIsCalledNoMoreAndDetachingWaitsForTheCallInProgress) {
  HeldFramePage page;
  auto handler = RtmpHandler(&page);
  auto entered = page.entered();
  auto frame = std::async(std::launch::async, [&] { return handler->dispatchVideoImage("s", CSize(2, 2), nullptr); });
  entered.wait();
  auto detached = std::async(std::launch::async, [&] { handler->detachSink(); });
  // Never ready while the frame is held, however the threads run.
  EXPECT_EQ(detached.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  page.release();
  EXPECT_TRUE(frame.get());
  detached.get();
  EXPECT_FALSE(handler->dispatchVideoImage("s", CSize(2, 2), nullptr));
  EXPECT_FALSE(handler->dispatchJsonVal(ParseJson(R"({"n": 1})")));
  EXPECT_EQ(page.frames, 1);
}

}  // namespace
