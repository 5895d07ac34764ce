#include "zmpcore/protocolmanager.h"

#include <gtest/gtest.h>

#include "zmpconnector/rtmptxadaptor.h"
#include "zmpcore/rtmpchunkifier.h"
#include "zmpcore/rtmpidentifier.h"
#include "zmpcore/rtmpmesginterpreter.h"
#include "zmpcore/rtmpprotocolcontroller.h"
#include "zmpcore/rtmpscheduler.h"
#include "zmpcore/rtmpsidentifier.h"
#include "zmpcore/rtmptidentifier.h"
#include "zmpcore/testing/testutil.h"

using namespace zmp;

namespace {

using namespace coretest;

// Ids beyond the three schemes, for providers of the tests' own.
const EProtocolId kTestId = static_cast<EProtocolId>(7);

// A provider that remembers the role flags it was given and counts its own destruction.
class RecordingProvider : public CRtmpProtocolComponentProvider {
 public:
  explicit RecordingProvider(int* destroyed) : m_Destroyed(destroyed) {}
  ~RecordingProvider() override { ++*m_Destroyed; }
  std::shared_ptr<IProtocolController> protocolController(bool serverRole) override {
    controllerRole = serverRole;
    return CRtmpProtocolComponentProvider::protocolController(serverRole);
  }
  std::shared_ptr<IMessageInterpreter> messageInterpreter(bool serverRole) override {
    interpreterRole = serverRole;
    return CRtmpProtocolComponentProvider::messageInterpreter(serverRole);
  }
  bool controllerRole = false;
  bool interpreterRole = false;

 private:
  int* m_Destroyed;
};

TEST(ProtocolManager, RegisteringAgainReplacesAndDestroysTheProvider) {
  EnsureProtocols();
  int destroyed = 0;
  std::unique_ptr<IProtocolComponentProvider> first = std::make_unique<RecordingProvider>(&destroyed);
  ProtocolManager::RegisterProtocol(kTestId, std::move(first));
  EXPECT_FALSE(first);
  ProtocolManager::RegisterProtocol(kTestId, std::make_unique<RecordingProvider>(&destroyed));
  EXPECT_EQ(destroyed, 1);
  const auto ids = ProtocolManager::GetSupportedProtocols();
  EXPECT_EQ(std::vector<EProtocolId>(ids.begin(), ids.end()),
            (std::vector<EProtocolId>{EProtocolId::kProtocolId_Rtmp, EProtocolId::kProtocolId_Rtmpt,
                                      EProtocolId::kProtocolId_Rtmps, kTestId}));
}

TEST(ProtocolManager, StackPassesTheRoleToControllerAndInterpreter) {
  EnsureProtocols();
  int destroyed = 0;
  auto provider = std::make_unique<RecordingProvider>(&destroyed);
  RecordingProvider* recording = provider.get();
  ProtocolManager::RegisterProtocol(kTestId, std::move(provider));
  for (bool role : {true, false}) {
    auto stack = ProtocolManager::CreateProtocolStack(kTestId, role);
    EXPECT_EQ(recording->controllerRole, role);
    EXPECT_EQ(recording->interpreterRole, role);
    EXPECT_EQ(stack->Id(), kTestId);
  }
}

TEST(ProtocolManager, StackHoldsAndWiresItsFiveComponents) {
  EnsureProtocols();
  auto stack = ProtocolManager::CreateProtocolStack(EProtocolId::kProtocolId_Rtmp, false);
  EXPECT_EQ(stack->getIdentifier(), nullptr);
  EXPECT_TRUE(std::dynamic_pointer_cast<RtmpScheduler>(
      stack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_Scheduler)));
  EXPECT_TRUE(std::dynamic_pointer_cast<RtmpProtocolController>(
      stack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_ProtocolController)));
  EXPECT_TRUE(std::dynamic_pointer_cast<RtmpTxAdaptor>(
      stack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_TransportAdaptor)));
  EXPECT_TRUE(std::dynamic_pointer_cast<RtmpChunkifier>(
      stack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_Chunkifier)));
  EXPECT_TRUE(std::dynamic_pointer_cast<RtmpInterpreter>(
      stack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_Interpreter)));
  EXPECT_FALSE(stack->GetProtocolComponent(static_cast<EProtocolComponent>(0)));
  EXPECT_FALSE(stack->GetProtocolComponent(static_cast<EProtocolComponent>(6)));

  // The adaptor reaches the controller: its first fetch is the client's opening block.
  auto* adaptor = dynamic_cast<IBytesPump*>(stack->getTxAdaptor());
  auto opening = adaptor->FetchBytes();
  ASSERT_TRUE(opening);
  EXPECT_EQ(opening->Size(), 1537u);

  // Two stacks share nothing.
  auto other = ProtocolManager::CreateProtocolStack(EProtocolId::kProtocolId_Rtmp, false);
  EXPECT_NE(other->getScheduler(), stack->getScheduler());
  EXPECT_NE(other->getChunkifier(), stack->getChunkifier());
  EXPECT_EQ(other->getScheduler()->GetMessageQueueLength(), 0u);
}

TEST(ProtocolManager, MessagesComeFromTheProviderOrNotAtAll) {
  EnsureProtocols();
  auto message = ProtocolManager::CreateProtocolMessage(EProtocolId::kProtocolId_Rtmps,
                                                        EMessageType::kMessageType_CommandAmf0, 3, 9, Buffer({1}));
  ASSERT_TRUE(message);
  EXPECT_EQ(dynamic_cast<IRtmpMessage*>(message.get())->GetStreamId(), 3u);
  EXPECT_FALSE(ProtocolManager::CreateProtocolMessage(static_cast<EProtocolId>(9),
                                                      EMessageType::kMessageType_CommandAmf0, 0, 0, nullptr));
}

TEST(ProtocolManagerDeathTest, UnknownProtocolStops) {
  EXPECT_DEATH(ProtocolManager::CreateProtocolStack(static_cast<EProtocolId>(9), false), "Protocol not supported");
  EXPECT_DEATH(ProtocolManager::GetProtocolIdentifier(static_cast<EProtocolId>(9)), "Protocol not supported");
}

struct IdentifyCase {
  const char* url;
  bool rtmp, rtmpt, rtmps;
  int port;  // for the identifier that accepts it
};

void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.url; }

class Identifiers : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(Identifiers, SchemeDecidesAndPortDefaults) {
  const IdentifyCase& c = GetParam();
  const RtmpIdentifier rtmp;
  const RtmptIdentifier rtmpt;
  const RtmpsIdentifier rtmps;
  std::string host = "unchanged";
  int port = -7;
  EXPECT_EQ(rtmp.ParseUrl(Url(c.url), host, port), c.rtmp);
  EXPECT_EQ(rtmpt.ParseUrl(Url(c.url), host, port), c.rtmpt);
  EXPECT_EQ(rtmps.ParseUrl(Url(c.url), host, port), c.rtmps);
  if (c.rtmp || c.rtmpt || c.rtmps) {
    EXPECT_EQ(host, "h");
    EXPECT_EQ(port, c.port);
  } else {
    EXPECT_EQ(host, "unchanged");
    EXPECT_EQ(port, -7);
  }
}

INSTANTIATE_TEST_SUITE_P(Urls, Identifiers,
                         ::testing::Values(IdentifyCase{"RTMP://h/app", true, false, false, 1935},
                                           IdentifyCase{"rtmp://h:19350/app", true, false, false, 19350},
                                           IdentifyCase{"rtmpt://h/app", false, true, false, 80},
                                           IdentifyCase{"rtmpt://h:443/app", false, true, false, 443},
                                           IdentifyCase{"rtmps://h/app", false, false, true, 443},
                                           IdentifyCase{"rtmpe://h/app", false, false, false, 0},
                                           IdentifyCase{"rtmp:///app", false, false, false, 0},
                                           IdentifyCase{"h/app", false, false, false, 0}));

TEST(Identifiers, PortListsAndCapabilities) {
  RtmpIdentifier rtmp;
  RtmptIdentifier rtmpt;
  RtmpsIdentifier rtmps;
  EXPECT_EQ(rtmp.ListeningPorts(), std::vector<int>{1935});
  EXPECT_EQ(rtmpt.ListeningPorts(), std::vector<int>{80});
  EXPECT_EQ(rtmps.ListeningPorts(), std::vector<int>{443});
  rtmp.SetListeningPorts({1936, 1937});
  EXPECT_EQ(rtmp.ListeningPorts(), (std::vector<int>{1936, 1937}));
  EXPECT_TRUE(rtmp.RequiresConnection());
  EXPECT_FALSE(rtmp.SupportsReconnection());
  EXPECT_TRUE(rtmpt.SupportsReconnection());
  EXPECT_TRUE(rtmps.SupportsReconnection());
}

TEST(TransportAdaptor, WithoutPumpOrSinkNothingMoves) {
  auto adaptor = std::make_shared<RtmpTxAdaptor>();
  EXPECT_FALSE(adaptor->FetchBytes());
  adaptor->PushBytes(Buffer({1}));  // dropped
}

}  // namespace
