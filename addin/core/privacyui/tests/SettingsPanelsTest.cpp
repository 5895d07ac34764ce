#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/privacyui/PrivacyManager.h"
#include "core/privacyui/SettingsPanels.h"
#include "core/privacyui/testing/ScriptedPanelHost.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/tempdirectory.h"

namespace {

struct Answered {
    std::vector<std::pair<int32_t, int64_t>> storage;
    std::vector<std::pair<int32_t, bool>> crossDomain;
    std::vector<bool> peer;
    std::vector<int32_t> navigations;
};

// One player's settings with its panels on a scripted host of a 550 x 400 stage.
struct Player {
    Player(const SharedObjectRoots& roots, OSXFileSystem* fileSystem)
        : objects(roots, fileSystem, Host()), store(&objects), privacy(&store, {}, "a.com"), host(&store),
          panels(&privacy, &store, &host, Owners(), "a.com") {
        host.SetPanels(&panels);
        host.stage.right = 550;
        host.stage.bottom = 400;
    }
    static SharedObjectStore::Host Host() {
        SharedObjectStore::Host host;
        host.storageLimit = [](const std::string&) { return SharedObjectStore::kNoStorageLimit; };
        host.requestStorage = [](const std::string&, int64_t, int32_t) {};
        host.status = [](LocalSharedObject&, const char*, const char*) {};
        return host;
    }
    SettingsPanels::Owners Owners() {
        SettingsPanels::Owners owners;
        owners.storage = [this](int32_t index, int64_t bytes) { answered.storage.emplace_back(index, bytes); };
        owners.crossDomain = [this](int32_t domain, bool allowed) {
            answered.crossDomain.emplace_back(domain, allowed);
        };
        owners.peer = [this](bool allowed) { answered.peer.push_back(allowed); };
        owners.navigate = [this](int32_t navigation) { answered.navigations.push_back(navigation); };
        return owners;
    }
    PrivacyRequester Requester(const std::string& domain) {
        PrivacyRequester requester;
        requester.domain = domain;
        return requester;
    }

    Answered answered;
    SharedObjectStore objects;
    SettingsStore store;
    PrivacyManager privacy;
    ScriptedPanelHost host;
    SettingsPanels panels;
};

class SettingsPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OSXFileSystem::SetRootForTesting(m_folder.Path().string());
        ASSERT_TRUE(ComputeSharedObjectRoots(&m_fileSystem, &m_roots));
    }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }

    quenth::testpeers::TempDirectory m_folder{"panels"};
    OSXFileSystem m_fileSystem;
    SharedObjectRoots m_roots;
};

TEST_F(SettingsPanelsTest, AStorageQuestionIsAskedOnceAndItsAnswerReachesTheWaitingFlush) {
    Player player(m_roots, &m_fileSystem);
    player.host.diskUsage = [](const std::string&) { return int64_t{3000}; };
    ScriptedPanelHost::Decision more;
    more.writesLimit = true;
    more.klimit = 1000;
    player.host.Decide(SettingsPanels::kStorage, more);
    // Both flushes of one object wait for one answer.
    player.privacy.RequestStorage(player.Requester("b.org"), 200000, 7);
    player.privacy.RequestStorage(player.Requester("b.org"), 200000, 7);
    player.panels.Pump();
    ASSERT_EQ(player.host.shown.size(), 1u);
    const PanelInput& input = player.host.shown[0];
    EXPECT_EQ(input.mode, SettingsPanels::kStorage);
    EXPECT_EQ(input.domain, "b.org");
    EXPECT_EQ(input.scope, "/support/zorvelplayer/sys");
    EXPECT_EQ(input.kcurrent, 3);
    EXPECT_EQ(input.krequest, 196);
    EXPECT_EQ(player.answered.storage, (std::vector<std::pair<int32_t, int64_t>>{{7, 200000}}));
    EXPECT_EQ(player.privacy.StorageLimit(player.Requester("b.org")), 1000 * 1024);
    EXPECT_FALSE(player.panels.IsModal());
    player.panels.Pump();
    EXPECT_TRUE(player.panels.queue().empty());
    EXPECT_EQ(player.host.removedPanels, 1);
}

TEST_F(SettingsPanelsTest, AStageTooSmallForThePanelDeclinesWithoutShowingIt) {
    Player player(m_roots, &m_fileSystem);
    std::vector<std::string> traces;
    SetPlayerTraceObserver([&traces](const char* line) { traces.emplace_back(line); });
    player.host.stage.right = 200;
    player.privacy.RequestStorage(player.Requester("b.org"), 200000, 3);
    player.panels.RequestCrossDomain(9, "b.org", "c.net");
    player.panels.Pump();
    player.panels.Pump();
    SetPlayerTraceObserver(nullptr);
    EXPECT_TRUE(player.host.shown.empty());
    EXPECT_EQ(player.answered.storage, (std::vector<std::pair<int32_t, int64_t>>{{3, 200000}}));
    EXPECT_EQ(player.answered.crossDomain, (std::vector<std::pair<int32_t, bool>>{{9, false}}));
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces[0], "Can't display player ui because movie too small, layers are full, or we're in private "
                         "browsing and trying to show a storage popup.\n");
}

TEST_F(SettingsPanelsTest, RememberedAnswersAndPanelsQueuedInFront) {
    Player player(m_roots, &m_fileSystem);
    // The online settings page is opened and nothing is queued.
    player.panels.ShowSettings(4, "en");
    EXPECT_TRUE(player.panels.queue().empty());
    ASSERT_EQ(player.host.opened.size(), 1u);
    EXPECT_NE(player.host.opened[0].find("/go/player_settings_en"), std::string::npos);

    // A cross-domain question answered "always_deny" is not asked again.
    ScriptedPanelHost::Decision deny;
    deny.answer = PanelAnswer::Text("always_deny");
    player.host.Decide(SettingsPanels::kCrossDomain, deny);
    player.panels.RequestCrossDomain(1, "b.org", "c.net");
    player.panels.Pump();
    player.panels.Pump();
    player.panels.RequestCrossDomain(2, "b.org", "d.net");
    EXPECT_EQ(player.answered.crossDomain, (std::vector<std::pair<int32_t, bool>>{{1, false}, {2, false}}));
    EXPECT_EQ(player.host.shown.size(), 1u);
    const auto always = player.store.GetSetting({}, "crossdomainAlways");
    const auto allow = player.store.GetSetting({}, "crossdomainAllow");
    EXPECT_TRUE(always && always->marker == SolValue::kBoolean && always->boolean);
    EXPECT_TRUE(allow && allow->marker == SolValue::kBoolean && !allow->boolean);

    // A navigation confirmation goes in front of a question on screen, which waits and comes back.
    bool denied = false;
    EXPECT_TRUE(player.privacy.CheckPeerAccess(player.Requester("a.com"), true, &denied));
    player.panels.Pump();
    ASSERT_EQ(player.host.shown.size(), 2u);
    EXPECT_EQ(player.host.shown[1].mode, SettingsPanels::kPeer);
    player.panels.ConfirmNavigation("a.com", true, 42);
    player.panels.Pump();
    ASSERT_EQ(player.host.shown.size(), 3u);
    EXPECT_EQ(player.host.shown[2].mode, SettingsPanels::kNavigation);
    EXPECT_TRUE(player.host.shown[2].secure);
    player.panels.AlertResponse(PanelAnswer::Boolean(true));
    player.panels.Pump();
    EXPECT_EQ(player.answered.navigations, (std::vector<int32_t>{42}));
    ASSERT_EQ(player.host.shown.size(), 4u);
    EXPECT_EQ(player.host.shown[3].mode, SettingsPanels::kPeer);
    player.panels.AlertResponse(PanelAnswer::Text("allow"));
    player.panels.Pump();
    EXPECT_EQ(player.answered.peer, (std::vector<bool>{true}));
    EXPECT_EQ(player.privacy.peerState(), PrivacyManager::kAllowed);
    EXPECT_TRUE(player.panels.queue().empty());

    // The settings panel is not queued twice, nor in front of an overlay.
    player.panels.ShowOverlay(7);
    player.panels.ShowSettings(2, "en");
    EXPECT_EQ(player.panels.queue().size(), 1u);
    player.panels.Pump();
    EXPECT_EQ(player.host.overlays, (std::vector<int32_t>{7}));
    ASSERT_NE(player.panels.GetActiveOverlay(), nullptr);
    EXPECT_TRUE(player.panels.IsModal());
    player.panels.AlertResponseOverlayMessage("close");
    player.panels.Pump();
    EXPECT_EQ(player.host.removedOverlays, 1);
    player.panels.ShowSettings(2, "en");
    player.panels.ShowSettings(3, "en");
    EXPECT_EQ(player.panels.queue().size(), 1u);
    EXPECT_TRUE(player.panels.IsPanelUp());
}

TEST_F(SettingsPanelsTest, TheSettingsPanelAppliesItsAnswersAndStaysUntilClosed) {
    Player player(m_roots, &m_fileSystem);
    bool applied = false;
    SettingsPanels::Owners owners = player.Owners();
    owners.applyDevices = [&applied] { applied = true; };
    SettingsPanels panels(&player.privacy, &player.store, &player.host, owners, "a.com");
    player.host.SetPanels(&panels);
    player.host.diskUsage = [](const std::string&) { return int64_t{1}; };
    panels.ShowSettings(2, "en");
    panels.Pump();
    ASSERT_EQ(player.host.shown.size(), 1u);
    EXPECT_EQ(player.host.shown[0].mode, SettingsPanels::kPanel);
    EXPECT_EQ(player.host.shown[0].firstPanel, 2);
    EXPECT_EQ(player.host.shown[0].kcurrent, 1);
    player.store.SetSetting("a.com", "allow", SolValue::Boolean(true), true);
    panels.AlertResponse(PanelAnswer::Text("allow"));
    EXPECT_EQ(player.privacy.mediaState(), PrivacyManager::kAllowed);
    panels.AlertResponse(PanelAnswer::Text("gain"));
    panels.AlertResponse(PanelAnswer::Text("layout"));
    panels.Pump();
    EXPECT_TRUE(panels.IsModal());
    panels.AlertResponse(PanelAnswer::Text("ok"));
    EXPECT_TRUE(applied);
    panels.Pump();
    EXPECT_TRUE(panels.queue().empty());
    const auto panel = player.store.GetSetting({}, "panel");
    EXPECT_TRUE(panel && panel->marker == SolValue::kNumber && panel->number == 2);
}

}  // namespace
