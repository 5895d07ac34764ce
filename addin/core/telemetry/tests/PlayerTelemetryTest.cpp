// The player's metrics agent over a scripted host: the construction records, memory and CPU
// metrics on change, the password digest, the player's commands and the region records.

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>

#include "TelemetryTestPeer.h"
#include "core/telemetry/PlayerTelemetry.h"

namespace {

class ScriptedHost : public PlayerTelemetryHost {
public:
    void GetMemoryFacts(PlayerMemoryFacts& f) override { f = facts; }
    uint64_t OtherInstancesKiB() override { return others; }
    PlayerTelemetry* RootTelemetry() override { return root; }
    bool HasMainMovie() override { return mainMovie; }
    int32_t ScriptPlayerVersion() override { return 11; }
    std::string CapabilitiesString() override { return "&M=Velnor"; }
    double GlobalsCreatedMillis() override { return 1700000000123.7; }
    Sampler* GetSampler() override { return nullptr; }
    bool ResolveToplevel() override { return true; }
    void RequestFullCollection() override { ++collections; }
    bool HandleScriptCommand(PlayerTelemetry&, TelemetryRequest&) override { return false; }
    double ProcessCPUTime() override { return cpu; }
    int32_t PhysicalCoreCount() override { return 2; }

    PlayerMemoryFacts facts;
    uint64_t others = 0;
    PlayerTelemetry* root = nullptr;
    bool mainMovie = true;
    int collections = 0;
    double cpu = 1.0;
};

class Region : public TelemetryRegionObject {
public:
    std::optional<std::string> InstanceName() const override { return name; }
    std::string SymbolName() const override { return symbol; }
    bool TelemetryModified() const override { return modified; }
    void ClearTelemetryModified() override { modified = false; }
    TelemetryRegionObject* Mask() const override { return mask; }
    int32_t TwipsPerPixel() const override { return 20; }
    std::optional<std::string> name;
    std::string symbol;
    bool modified = false;
    Region* mask = nullptr;
};

struct AgentFixture : ::testing::Test {
    ScriptedTransport transport;
    SteppedClock clock;
    TelemetrySession session{&transport, &clock};
    ScriptedHost host;
    TelemetryConfig config;
    PeerDecoder peer;

    void SetUp() override {
        session.Start();
        Names();  // the session's own first records
        host.facts.heapCommittedPages = 100;
        host.facts.heapUsedPages = 50;
        host.facts.collectorBlocks = 10;
    }
    std::vector<PeerRecord> Sent() {
        session.Flush();
        std::string bytes = transport.sent;
        transport.sent.clear();
        return peer.Decode(bytes);
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const PeerRecord& r : Sent()) names.push_back(r.name);
        return names;
    }
};

TEST_F(AgentFixture, ConstructionTellsWhoThePlayerIs) {
    config.cpuCapture = true;
    config.samplerAllowed = true;
    PlayerTelemetry agent(&host, &session, config);
    std::vector<PeerRecord> records = Sent();
    std::vector<std::string> names;
    for (const PeerRecord& r : records) names.push_back(r.name);
    const std::vector<std::string> head = {".player.version",        ".player.type",      ".player.debugger",
                                           ".player.global.date",    ".player.instance",  ".player.scriptplayerversion",
                                           ".platform.capabilities", ".platform.cpucount"};
    ASSERT_GE(names.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    EXPECT_EQ(records[0].Member("value")->stringValue(), "2020,10,3,64");
    EXPECT_EQ(records[3].Member("value")->doubleValue(), 1700000000123.0);
    EXPECT_EQ(records[6].Member("value")->stringValue(), "&M=Velnor");
    const std::vector<std::string> tail = {".tlm.category.start", ".tlm.category.disable", ".tlm.category.enable",
                                           ".tlm.category.disable"};
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()), tail);
    EXPECT_EQ(records[records.size() - 3].Member("value")->stringValue(), "3D");
    EXPECT_EQ(records[records.size() - 2].Member("value")->stringValue(), "sampler");
    // No root player of its own.
    for (const std::string& n : names) EXPECT_NE(n, ".player.root");

    // A second player whose root is the first names it.
    host.root = &agent;
    PlayerTelemetry second(&host, &session, config);
    bool rootSeen = false;
    for (const PeerRecord& r : Sent()) {
        if (r.name == ".player.root") {
            rootSeen = true;
            EXPECT_EQ(static_cast<uint32_t>(r.Member("value")->intValue()), agent.instanceNumber());
        }
    }
    EXPECT_TRUE(rootSeen);
    EXPECT_EQ(second.instanceNumber(), agent.instanceNumber() + 1);
}

TEST_F(AgentFixture, MemoryMetricsAreSentOnChange) {
    PlayerTelemetry agent(&host, &session, config);
    std::vector<PeerRecord> first = Sent();
    auto value = [](const std::vector<PeerRecord>& records, const char* name) -> int64_t {
        for (const PeerRecord& r : records) {
            if (r.name == name) return r.Member("value")->intValue();
        }
        return -1;
    };
    int64_t telemetry = value(first, ".mem.telemetry.overhead");
    ASSERT_GT(telemetry, 0);
    EXPECT_EQ(value(first, ".mem.total"), 400 + telemetry);
    EXPECT_EQ(value(first, ".mem.used"), 200 + telemetry);
    EXPECT_EQ(value(first, ".mem.managed"), 40);
    EXPECT_EQ(value(first, ".mem.bitmap"), -1);  // zero values are not sent the first time

    agent.Update();
    EXPECT_TRUE(Sent().empty());

    host.facts.bitmapAccounts[0] = 10 * 1024 + 2048;
    host.facts.bitmapAccounts[15] = 2048;
    host.facts.bitmapAccounts[3] = 6 * 1024;
    agent.Update();
    std::vector<PeerRecord> changed = Sent();
    EXPECT_EQ(value(changed, ".mem.bitmap"), 10);
    EXPECT_EQ(value(changed, ".mem.script"), 2);
    EXPECT_EQ(value(changed, ".mem.bitmap.data"), 6);
    EXPECT_EQ(value(changed, ".mem.total"), 400 + telemetry + 12);
    EXPECT_EQ(value(changed, ".mem.managed"), -1);
}

TEST_F(AgentFixture, CpuIsSampledAtMostEveryTenthOfASecond) {
    PlayerTelemetry quiet(&host, &session, config);
    clock.micros += 200000;
    host.cpu += 0.1;
    quiet.Update();
    for (const std::string& n : Names()) EXPECT_NE(n, ".player.cpu");

    config.cpuCapture = true;
    PlayerTelemetry agent(&host, &session, config);
    Names();
    clock.micros += 100000;
    host.cpu += 0.05;
    agent.Update();
    EXPECT_TRUE(Names().empty());
    clock.micros += 1;
    agent.Update();
    std::vector<PeerRecord> records = Sent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, ".player.cpu");
    EXPECT_NEAR(records[0].Member("value")->doubleValue(), 0.05 / 100001 * 1e6 * 2, 1e-9);
}

TEST_F(AgentFixture, DetailedMetricsNeedTheRightDigest) {
    config.password = "pw";
    config.samplerAllowed = true;
    config.displayObjectsAllowed = true;
    PlayerTelemetry agent(&host, &session, config);
    Names();
    uint8_t digest[32];
    SHA256(reinterpret_cast<const unsigned char*>("pw"), 2, digest);
    EXPECT_EQ(0, std::memcmp(digest, agent.passwordDigest().data(), 32));
    digest[31] ^= 1;
    agent.EnableDetailedMetrics(digest);
    std::vector<PeerRecord> wrong = Sent();
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(wrong[0].name, ".tlm.detailedMetrics.error");
    EXPECT_EQ(wrong[0].Member("value")->stringValue(), "Wrong password");
    EXPECT_FALSE(agent.detailedMetricsActive());

    // Before the script core exists the start is still written.
    agent.EnableDetailedMetrics(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{".tlm.category.start", ".tlm.category.start", ".tlm.category.start",
                                                 ".tlm.detailedMetrics.start"}));
    EXPECT_TRUE(agent.detailedMetricsActive());
    EXPECT_TRUE(agent.samplerActive());
    EXPECT_TRUE(agent.displayObjectsActive());
    EXPECT_FALSE(agent.stage3dActive());
}

TEST_F(AgentFixture, PlayerCommands) {
    PlayerTelemetry agent(&host, &session, config);
    Sent();
    PeerEncoder encoder;
    for (const char* method : {".player.gc", ".snapshot.get", ".displayList.get"}) {
        std::string bytes = encoder.Request(method, nullptr, 5);
        transport.listener()->OnDataReceived(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<uint32_t>(bytes.size()));
    }
    session.ProcessCommands();
    EXPECT_EQ(host.collections, 1);
    int invalid = 0;
    for (const PeerRecord& r : Sent()) {
        if (r.className != ".response") continue;
        auto* error = dynamic_cast<TlmTypedObject*>(r.Member("error")->object());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->Member("code")->intValue(), kTelemetryInvalidMethod);
        ++invalid;
    }
    EXPECT_EQ(invalid, 2);
}

TEST_F(AgentFixture, RegionsInPixelsWithTheirModifiedMarks) {
    PlayerTelemetry agent(&host, &session, config);
    Sent();
    Region object;
    object.name = "clip";
    object.symbol = "Button";
    Region mask;
    mask.modified = true;
    object.mask = &mask;
    agent.PushSurfaceOffset(200, -400);
    SRECT bounds{0, 400, 40, 81};
    agent.SendRectMetric(".rend.update.object", &object, bounds, 10);
    std::vector<PeerRecord> records = Sent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].className, ".spanValue");
    auto* region = dynamic_cast<TlmTypedObject*>(records[0].Member("value")->object());
    ASSERT_NE(region, nullptr);
    EXPECT_STREQ(region->GetTraits()->ClassName(), ".region");
    EXPECT_EQ(region->Member("xmin")->intValue(), 10);
    EXPECT_EQ(region->Member("xmax")->intValue(), 30);
    EXPECT_EQ(region->Member("ymin")->intValue(), -18);
    EXPECT_EQ(region->Member("ymax")->intValue(), -15);  // truncated toward zero
    EXPECT_EQ(region->Member("name")->stringValue(), "clip");
    EXPECT_EQ(region->Member("symbolname")->stringValue(), "Button");
    EXPECT_EQ(region->Member("modified")->type(), kTlmTrue);

    // An empty rectangle that began after the last region is dropped; one that did not is sent as
    // zeros.
    SRECT empty;
    agent.SendRectMetric(".rend.update.surface", &object, empty, 11);
    EXPECT_TRUE(Sent().empty());
    agent.SendRectMetric(".rend.update.surface", &object, empty, 10);
    EXPECT_EQ(Sent().size(), 1u);

    agent.ClearModifiedMarks();
    EXPECT_FALSE(mask.modified);
    EXPECT_EQ(agent.offsetDepth(), 0u);
    EXPECT_EQ(agent.NextBitmapDataId(), 1u);
    EXPECT_EQ(agent.NextBitmapDataId(), 2u);
}

}  // namespace
