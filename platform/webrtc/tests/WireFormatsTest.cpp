// What the layer reads from the gateway (signalling messages, answers, RTCP) and writes to it.
#include "webrtc/Rtcp.h"
#include "webrtc/Sdp.h"
#include "webrtc/SignallingMessages.h"

#include <gtest/gtest.h>

#include <json/json.h>

namespace {

using namespace webrtc;

TEST(SignallingMessagesTest, ReadsEachMessageOfTheGatewayAndRefusesWhatDoesNotFit) {
  struct Case {
    std::string text;
    int index;  // the variant alternative, -1 for an error
  };
  const std::string longText(signalling::kMaxFieldBytes + 1, 'x');
  const Case cases[] = {
      {R"({"type":"registered","id":1,"channels":[{"id":"c1"},{"id":"c2"}]})", 0},
      {R"({"type":"unregistered","id":2})", 1},
      {R"({"type":"answer","id":3,"connectionId":"u1","sdp":"v=0"})", 2},
      {R"({"type":"upstreamClosed","id":4,"connectionId":"u1"})", 3},
      {R"({"type":"error","id":5,"description":"no"})", 4},
      {R"({"type":"upstreamClosed","connectionId":"u1"})", 5},
      {R"({"type":"unregisteredByServer"})", 6},
      {R"({"type":"registered","id":-1,"channels":[]})", -1},
      {R"({"type":"registered","id":1,"channels":[{"name":"c"}]})", -1},
      {R"({"type":"registered","id":1,"channels":{}})", -1},
      {R"({"type":"answer","id":3,"connectionId":"u1"})", -1},
      {R"({"type":"answer","id":3,"connectionId":"u1","sdp":")" + longText + R"("})", -1},
      {R"({"type":"error","id":"5","description":"no"})", -1},
      {R"({"type":"surprise","id":1})", -1},
      {R"([1,2])", -1},
      {R"({"type":)", -1},
      {std::string(200, '[') , -1},
      {R"({"type":"unregistered","id":2,"id":3})", -1},
  };
  for (const auto& c : cases) {
    auto parsed = signalling::parse(c.text);
    if (c.index < 0) {
      EXPECT_FALSE(parsed.message) << c.text.substr(0, 80);
      EXPECT_FALSE(parsed.error.empty());
    } else {
      ASSERT_TRUE(parsed.message) << c.text << ": " << parsed.error;
      EXPECT_EQ(static_cast<int>(parsed.message->index()), c.index) << c.text;
    }
  }
  auto registered = signalling::parse(cases[0].text);
  EXPECT_EQ(std::get<signalling::Registered>(*registered.message).channels, (std::vector<std::string>{"c1", "c2"}));
}

TEST(SignallingMessagesTest, RequestsCarryTheirFields) {
  signalling::RegisterRequest r{7, "app", "user", "device", "client", "alias", "token"};
  Json::Value v;
  Json::Reader().parse(signalling::toJson(r), v);
  EXPECT_EQ(v["type"].asString(), "register");
  EXPECT_EQ(v["id"].asUInt64(), 7u);
  EXPECT_EQ(v["token"].asString(), "token");
  Json::Reader().parse(signalling::toJson(signalling::OpenUpstreamRequest{8, "ch", "u1", "AVStreamuser", "v=0"}), v);
  EXPECT_EQ(v["type"].asString(), "openUpstream");
  EXPECT_EQ(v["mediaId"].asString(), "AVStreamuser");
}

const char* kAnswer =
    "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=recvonly\r\n"
    "a=candidate:8f3e 1 udp 2130706431 127.0.0.1 51234 typ host\r\na=end-of-candidates\r\n"
    "a=ice-ufrag:Ab12\r\na=ice-pwd:pwdpwdpwdpwdpwdpwdpwdp\r\n"
    "a=fingerprint:sha-256 0A:1B:2C\r\na=setup:active\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\n";

TEST(SdpTest, ReadsTheAnswersCredentialsRoleAndCandidates) {
  auto parsed = sdp::parseAnswer(kAnswer);
  ASSERT_TRUE(parsed.answer) << parsed.error;
  EXPECT_EQ(parsed.answer->ufrag, "Ab12");
  EXPECT_EQ(parsed.answer->password, "pwdpwdpwdpwdpwdpwdpwdp");
  EXPECT_EQ(parsed.answer->fingerprint, "0A:1B:2C");
  EXPECT_TRUE(parsed.answer->weAreDtlsServer);
  EXPECT_EQ(parsed.answer->candidates,
            std::vector<std::string>{"candidate:8f3e 1 udp 2130706431 127.0.0.1 51234 typ host"});
  EXPECT_EQ(parsed.answer->accepted, (std::vector<bool>{true, false}));
}

TEST(SdpTest, RefusesAnswersItCannotUse) {
  const std::string answer = kAnswer;
  auto without = [&](const std::string& line) {
    std::string text = answer;
    text.erase(text.find(line), line.size());
    return text;
  };
  std::string actpass = answer;
  actpass.replace(actpass.find("setup:active"), 12, "setup:actpass");
  for (const std::string& text : {without("a=ice-pwd:pwdpwdpwdpwdpwdpwdpwdp\r\n"), without("a=fingerprint:sha-256 0A:1B:2C\r\n"),
                                  without("a=setup:active\r\n"), actpass, std::string(sdp::kMaxLineLength + 1, 'a'),
                                  std::string("")}) {
    EXPECT_FALSE(sdp::parseAnswer(text).answer) << text.substr(0, 60);
  }
}

TEST(SdpTest, TheOfferBundlesOpusAndVp8SendOnly) {
  sdp::Offer offer{"uf", "pw", "AA:BB", "cname", "AVStreamu", {"candidate:1 1 udp 1 127.0.0.1 5000 typ host"},
                   {{true, 11}, {false, 22}}};
  const std::string text = sdp::makeOffer(offer);
  for (const char* line : {"a=group:BUNDLE 0 1\r\n", "a=rtpmap:111 opus/48000/2\r\n", "a=rtpmap:96 VP8/90000\r\n",
                           "a=setup:actpass\r\n", "a=rtcp-mux\r\n", "a=sendonly\r\n", "a=ssrc:22 cname:cname\r\n",
                           "a=candidate:1 1 udp 1 127.0.0.1 5000 typ host\r\n", "a=fingerprint:sha-256 AA:BB\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(RtcpTest, ReadsReportsAndPictureLossOfCompoundPackets) {
  // RR from 1 on 0x12345678: 16/256 lost, cumulative -1 (24 bits), highest 0x100, jitter 0x20,
  // LSR 0x11223344, DLSR 0x10000; then a PLI for 0x12345678.
  const auto rr = bytes({0x81, 0xc9, 0x00, 0x07, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78, 0x10, 0xff, 0xff, 0xff, 0, 0, 1, 0,
                         0, 0, 0, 0x20, 0x11, 0x22, 0x33, 0x44, 0, 1, 0, 0});
  const auto pli = bytes({0x81, 0xce, 0x00, 0x02, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78});
  std::vector<std::uint8_t> compound = rr;
  compound.insert(compound.end(), pli.begin(), pli.end());
  rtcp::Feedback feedback;
  ASSERT_TRUE(rtcp::parse(compound.data(), compound.size(), feedback));
  ASSERT_EQ(feedback.reports.size(), 1u);
  EXPECT_EQ(feedback.reports[0].ssrc, 0x12345678u);
  EXPECT_EQ(feedback.reports[0].fractionLost, 16);
  EXPECT_EQ(feedback.reports[0].cumulativeLost, -1);
  EXPECT_EQ(feedback.reports[0].highestSequence, 0x100u);
  EXPECT_EQ(feedback.reports[0].jitter, 0x20u);
  EXPECT_EQ(feedback.reports[0].lastSenderReport, 0x11223344u);
  EXPECT_EQ(feedback.reports[0].delaySinceLastSenderReport, 0x10000u);
  EXPECT_EQ(feedback.pictureLoss, std::vector<std::uint32_t>{0x12345678u});
}

TEST(RtcpTest, RefusesPacketsThatDoNotFitTheirHeaders) {
  const std::vector<std::vector<std::uint8_t>> bad = {
      bytes({0x81, 0xc9, 0x00, 0x07, 0, 0, 0, 1}),                  // length past the end
      bytes({0x82, 0xc9, 0x00, 0x01, 0, 0, 0, 1}),                  // two blocks, none there
      bytes({0x41, 0xc9, 0x00, 0x00}),                              // version 1
      bytes({0x81, 0xce, 0x00, 0x00}),                              // PLI without SSRCs
      bytes({0x80, 0xc8}),                                          // a header cut short
  };
  for (const auto& packet : bad) {
    rtcp::Feedback feedback;
    EXPECT_FALSE(rtcp::parse(packet.data(), packet.size(), feedback));
    EXPECT_TRUE(feedback.reports.empty());
  }
}

TEST(RtcpTest, OurSenderReportIsACompoundWithItsCname) {
  const auto packet = rtcp::senderReport({0xabcdef01, rtcp::ntpNow(), 90000, 10, 1000}, "cname1");
  rtcp::Feedback feedback;
  EXPECT_TRUE(rtcp::parse(packet.data(), packet.size(), feedback));
  EXPECT_EQ(packet[1], rtcp::kSenderReport);
  EXPECT_EQ(packet.size() % 4, 0u);
  EXPECT_NE(std::string(packet.begin(), packet.end()).find("cname1"), std::string::npos);
}

}  // namespace
