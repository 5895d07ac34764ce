#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/privacyui/PrivacyManager.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;

// One player's settings: its shared objects, its store and its privacy manager.
struct Player {
    Player(const SharedObjectRoots& roots, OSXFileSystem* fileSystem, PrivacyAdminSettings admin = {},
           std::string root = "a.com")
        : objects(roots, fileSystem, Host()), store(&objects), privacy(&store, std::move(admin), std::move(root)) {}
    static SharedObjectStore::Host Host() {
        SharedObjectStore::Host host;
        host.storageLimit = [](const std::string&) { return SharedObjectStore::kNoStorageLimit; };
        host.requestStorage = [](const std::string&, int64_t, int32_t) {};
        host.status = [](LocalSharedObject&, const char*, const char*) {};
        return host;
    }
    SharedObjectStore objects;
    SettingsStore store;
    PrivacyManager privacy;
};

class PrivacyManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        OSXFileSystem::SetRootForTesting(m_folder.Path().string());
        ASSERT_TRUE(ComputeSharedObjectRoots(&m_fileSystem, &m_roots));
    }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }
    std::string SettingsFile(const std::string& relative) const {
        return m_roots.settingsRoot + "/" + kSettingsSiteDomain + SettingsStore::kScope + "/" + relative;
    }

    quenth::testpeers::TempDirectory m_folder{"privacy"};
    OSXFileSystem m_fileSystem;
    SharedObjectRoots m_roots;
};

TEST_F(PrivacyManagerTest, AFreshProfileGetsEveryDefaultOnceInTheSettingsSiteFiles) {
    {
        Player player(m_roots, &m_fileSystem);
        EXPECT_EQ(player.privacy.GetNumberSetting("gain"), 50);
        EXPECT_TRUE(player.privacy.GetBoolSetting("allowThirdPartyLSOAccess"));
        EXPECT_EQ(player.privacy.GetNumberSetting("defaultklimit"), 100);
        player.privacy.SetSetting("gain", SolValue::Number(80));
        player.store.SetSetting("b.org", "klimit", SolValue::Number(10), true);
    }
    EXPECT_TRUE(fs::exists(SettingsFile("settings.sol")));
    EXPECT_TRUE(fs::exists(SettingsFile("#b.org/settings.sol")));
    Player next(m_roots, &m_fileSystem);
    EXPECT_EQ(next.privacy.GetNumberSetting("gain"), 80);  // defaults do not overwrite
    EXPECT_EQ(next.store.GetSetting("b.org", "klimit")->number, 10);
    const auto domains = next.store.GetSetting({}, "domains");
    ASSERT_EQ(domains->marker, SolValue::kObject);
    ASSERT_EQ(domains->members.size(), 1u);
    EXPECT_EQ(domains->members[0].first, "b.org");
}

TEST_F(PrivacyManagerTest, ACameraAnswerNotToBeRememberedDiesWithItsPlayer) {
    {
        Player player(m_roots, &m_fileSystem);
        player.store.SetSetting("a.com", "allow", SolValue::Boolean(true), true);
        player.store.SetSetting("a.com", "always", SolValue::Boolean(false), true);
        player.store.SetSetting("c.net", "allow", SolValue::Boolean(true), true);
        player.store.SetSetting("c.net", "always", SolValue::Boolean(true), true);
    }
    Player next(m_roots, &m_fileSystem);
    next.store.InitDomain("x.com", "a.com");
    EXPECT_FALSE(next.store.GetSetting("a.com", "allow")->boolean);
    EXPECT_TRUE(next.store.GetSetting("c.net", "allow")->boolean);
    for (const char* key : {"allow", "always", "allowsecure", "alwayssecure", "klimit"})
        EXPECT_NE(next.store.GetSetting("x.com", key)->marker, SolValue::kUndefined) << key;
}

TEST_F(PrivacyManagerTest, StorageLimitsOfUserAndAdministrator) {
    struct Case {
        int32_t admin;
        double klimit;
        bool system;
        int64_t limit;
    };
    const Case cases[] = {
        {0, 100, false, 102400},  {1, 100, false, 0},     {5, -1, false, -1},
        {3, 1000, false, 102400}, {3, 10, false, 10240},  {0, 0, false, 0},
        {1, 100, true, -2},       {3, 100, true, 102400}, {0, 100, true, -2},
    };
    for (const Case& c : cases) {
        PrivacyAdminSettings admin;
        admin.localStorageLimit = c.admin;
        Player player(m_roots, &m_fileSystem, admin);
        player.store.SetSetting("d.com", "klimit", SolValue::Number(c.klimit), true);
        PrivacyRequester requester;
        requester.domain = "d.com";
        requester.isSystem = c.system;
        EXPECT_EQ(player.privacy.StorageLimit(requester), c.limit) << c.admin << " " << c.klimit;
    }
}

TEST_F(PrivacyManagerTest, StorageRequestsAreAnsweredAtOnceOrQueuedForTheUser) {
    Player player(m_roots, &m_fileSystem);
    std::vector<std::pair<int32_t, int64_t>> answers;
    player.privacy.onStorageAnswer = [&](int32_t index, int64_t bytes) { answers.emplace_back(index, bytes); };
    PrivacyRequester requester;
    requester.domain = "e.com";
    player.privacy.RequestStorage(requester, 1000, 4);
    EXPECT_EQ(answers, (std::vector<std::pair<int32_t, int64_t>>{{4, 1000}}));
    player.privacy.RequestStorage(requester, 500000, 5);
    ASSERT_EQ(player.privacy.requests().size(), 1u);
    EXPECT_EQ(player.privacy.requests()[0].kind, PrivacyRequest::kStorage);
    EXPECT_EQ(player.privacy.requests()[0].index, 5);
}

TEST_F(PrivacyManagerTest, CameraDecisions) {
    {
        Player player(m_roots, &m_fileSystem);
        player.store.SetSetting("a.com", "always", SolValue::Boolean(true), true);
        player.store.SetSetting("a.com", "allow", SolValue::Boolean(false), true);
        PrivacyRequester holder;
        holder.domain = "a.com";
        EXPECT_TRUE(player.privacy.CheckMediaAccess(&holder, true, false));  // remembered "no"
        EXPECT_TRUE(player.privacy.requests().empty());
        EXPECT_EQ(player.privacy.mediaState(), PrivacyManager::kDenied);
    }
    {
        Player player(m_roots, &m_fileSystem, {}, "f.com");
        PrivacyRequester holder;
        holder.domain = "f.com";
        EXPECT_FALSE(player.privacy.CheckMediaAccess(&holder, true, false));
        EXPECT_TRUE(player.privacy.CheckMediaAccess(nullptr, true, false));  // no holder: muted
        PrivacyRequester stranger = holder;
        stranger.canScriptRoot = false;
        EXPECT_TRUE(player.privacy.CheckMediaAccess(&stranger, true, false));
    }
    PrivacyAdminSettings admin;
    admin.screenShareDisable = true;
    admin.screenShareEnabledDomains = {"Share.Example.com"};
    Player player(m_roots, &m_fileSystem, admin);
    PrivacyRequester listed;
    listed.host = "share.example.COM";
    PrivacyRequester other;
    other.host = "other.example.com";
    EXPECT_TRUE(player.privacy.CheckMediaAccess(&other, true, true));
    listed.isSystem = true;
    EXPECT_FALSE(player.privacy.CheckMediaAccess(&listed, true, true));
}

// A getter reads the decision without making it: the same answer each time, the state left
// undecided, and the answer the deciding check then gives when it may ask.
TEST_F(PrivacyManagerTest, APeekAtTheCameraDecisionDecidesNothing) {
    struct Case {
        const char* name;
        bool remembered;
        bool allow;
        bool avDisabled;
        bool muted;
    };
    const Case cases[] = {
        {"nothing remembered", false, false, false, false},
        {"remembered yes", true, true, false, false},
        {"remembered no", true, false, false, true},
        {"administrator off", false, false, true, true},
    };
    for (const Case& c : cases) {
        PrivacyAdminSettings admin;
        admin.avHardwareDisable = c.avDisabled;
        Player player(m_roots, &m_fileSystem, admin, "f.com");
        if (c.remembered) {
            player.store.SetSetting("f.com", "always", SolValue::Boolean(true), true);
            player.store.SetSetting("f.com", "allow", SolValue::Boolean(c.allow), true);
        }
        PrivacyRequester holder;
        holder.domain = "f.com";
        EXPECT_EQ(player.privacy.PeekMediaAccess(&holder, false), c.muted) << c.name;
        EXPECT_EQ(player.privacy.PeekMediaAccess(&holder, false), c.muted) << c.name;
        EXPECT_EQ(player.privacy.mediaState(), PrivacyManager::kUndecided) << c.name;
        EXPECT_EQ(player.privacy.CheckMediaAccess(&holder, true, false), c.muted) << c.name;
        EXPECT_EQ(player.privacy.PeekMediaAccess(&holder, false), c.muted) << c.name;
    }
    Player player(m_roots, &m_fileSystem, {}, "f.com");
    PrivacyRequester holder;
    holder.domain = "f.com";
    player.privacy.SetMediaState(PrivacyManager::kDenied);
    EXPECT_TRUE(player.privacy.PeekMediaAccess(&holder, false));
    EXPECT_TRUE(player.privacy.PeekMediaAccess(nullptr, false));
    // An undecided screen share is muted and opens nothing.
    int32_t opened = 0;
    player.privacy.showScreenShareDialog = [&](const std::string&) { ++opened; };
    EXPECT_TRUE(player.privacy.PeekMediaAccess(&holder, true));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(player.privacy.screenShareState(), PrivacyManager::kUndecided);
}

TEST_F(PrivacyManagerTest, TheScreenShareChooserOpensOnceWithTheStoredTypeAndItsResultDecides) {
    Player player(m_roots, &m_fileSystem, {}, "f.com");
    std::vector<std::string> opened;
    int32_t answer = 0;  // none yet
    std::string sharedType = "windows";
    player.privacy.showScreenShareDialog = [&](const std::string& type) { opened.push_back(type); };
    player.privacy.takeScreenShareResult = [&](int32_t* result, std::string* type) {
        if (answer == 0) return false;
        *result = answer;
        *type = sharedType;
        answer = 0;
        return true;
    };
    // Each answer taken is told; the camera decision's listeners hear only its changes.
    std::vector<bool> told;
    player.privacy.AddMediaDecisionListener([&](bool screen) { told.push_back(screen); });
    player.privacy.SetMediaState(PrivacyManager::kUndecided);
    player.privacy.SetMediaState(PrivacyManager::kDenied);
    player.privacy.SetMediaState(PrivacyManager::kDenied);
    EXPECT_EQ(told, (std::vector<bool>{false}));
    told.clear();
    PrivacyRequester holder;
    holder.domain = "f.com";
    // Only an access check that may ask opens the chooser; while it is open the camera stays muted.
    EXPECT_TRUE(player.privacy.CheckMediaAccess(&holder, false, true));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(player.privacy.CheckMediaAccess(&holder, true, true));
    EXPECT_TRUE(player.privacy.CheckMediaAccess(&holder, true, true));
    EXPECT_EQ(opened, (std::vector<std::string>{"fullScreen"}));
    // The check that takes the answer is still muted; the next one hears it.
    answer = PrivacyManager::kAllowed;
    EXPECT_TRUE(player.privacy.CheckMediaAccess(&holder, false, true));
    EXPECT_EQ(player.privacy.screenShareState(), PrivacyManager::kAllowed);
    EXPECT_FALSE(player.privacy.CheckMediaAccess(&holder, false, true));
    EXPECT_EQ(player.privacy.ScreenShareType(), "windows");
    // Asked again, the chooser opens on the type shared last, and a refusal mutes.
    player.privacy.ResetScreenShareDecision();
    answer = PrivacyManager::kDenied;
    EXPECT_TRUE(player.privacy.CheckMediaAccess(&holder, true, true));
    EXPECT_EQ(opened, (std::vector<std::string>{"fullScreen", "windows"}));
    EXPECT_EQ(player.privacy.screenShareState(), PrivacyManager::kDenied);
    EXPECT_TRUE(player.privacy.CheckMediaAccess(&holder, true, true));
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(told, (std::vector<bool>{true, true}));
    // Sharing stopped by the participant: a refusal, told once, until the chooser is asked again.
    player.privacy.ResetScreenShareDecision();
    // A chooser that answers at once still leaves the asking check muted.
    answer = PrivacyManager::kAllowed;
    EXPECT_TRUE(player.privacy.CheckMediaAccess(&holder, true, true));
    EXPECT_FALSE(player.privacy.CheckMediaAccess(&holder, true, true));
    player.privacy.RefuseScreenShare();
    player.privacy.RefuseScreenShare();
    EXPECT_TRUE(player.privacy.CheckMediaAccess(&holder, true, true));
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(told, (std::vector<bool>{true, true, true, true}));
}

TEST_F(PrivacyManagerTest, PeerUplinkDecisions) {
    Player player(m_roots, &m_fileSystem);
    PrivacyRequester requester;
    requester.domain = "a.com";
    bool denied = true;
    EXPECT_TRUE(player.privacy.CheckPeerAccess(requester, false, &denied));
    EXPECT_FALSE(denied);
    EXPECT_TRUE(player.privacy.CheckPeerAccess(requester, true, &denied));
    ASSERT_EQ(player.privacy.requests().size(), 1u);
    EXPECT_EQ(player.privacy.requests()[0].kind, PrivacyRequest::kPeer);
    Player remembered(m_roots, &m_fileSystem);
    remembered.store.SetSetting("a.com", "p2palways", SolValue::Boolean(true), true);
    remembered.store.SetSetting("a.com", "p2pallow", SolValue::Boolean(false), true);
    EXPECT_TRUE(remembered.privacy.CheckPeerAccess(requester, true, &denied));
    EXPECT_TRUE(denied);
    Player disabled(m_roots, &m_fileSystem);
    disabled.privacy.SetSetting("disallowP2PUplink", SolValue::Boolean(true));
    EXPECT_TRUE(disabled.privacy.CheckPeerAccess(requester, true, &denied));
    EXPECT_TRUE(denied);
    // The player's own content may always, and its decision is handed on as allowed.
    std::vector<bool> reported;
    disabled.privacy.reportPeerDecision = [&](bool allowed) { reported.push_back(allowed); };
    PrivacyRequester system;
    system.isSystem = true;
    EXPECT_FALSE(disabled.privacy.CheckPeerAccess(system, false, &denied));
    EXPECT_FALSE(denied);
    EXPECT_EQ(disabled.privacy.peerState(), PrivacyManager::kAllowed);
    EXPECT_EQ(reported, (std::vector<bool>{true}));
}

TEST_F(PrivacyManagerTest, TrustedFoldersTrustWhatIsBelowThem) {
    {
        Player player(m_roots, &m_fileSystem);
        auto paths = SolValue::Object();
        paths->members.emplace_back("0", SolValue::String("/home/u/trusted/"));
        paths->members.emplace_back("1", SolValue::Number(3));
        player.privacy.SetSetting("trustedPaths", paths);
        player.privacy.SetSetting("crossdomainAlways", SolValue::Boolean(true));
        player.privacy.SetSetting("crossdomainAllow", SolValue::Boolean(true));
    }
    Player player(m_roots, &m_fileSystem);
    EXPECT_EQ(player.privacy.IsTrustedPath("/home/u/trusted/m.dwz"), 3);
    EXPECT_EQ(player.privacy.IsTrustedPath("/home/u/trusted"), 3);
    EXPECT_EQ(player.privacy.IsTrustedPath("/home/u/trustedX/m.dwz"), 0);
    EXPECT_EQ(player.privacy.IsTrustedPath("/home/u"), 0);
    EXPECT_EQ(player.privacy.GetCrossDomainDecision(), 3);
}

}  // namespace
