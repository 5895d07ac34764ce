// A legacy player reset (or gone) while its content has timers, shared objects, local and net
// connections and loads live: the player library with the legacy engine and the script bindings'
// timers, a movie written by the movie writer on a clock the test moves. Nothing of the old
// content runs after the reset, what it kept in its shared object is on disk, its connection name
// is free for the next content, and the player can go with all of it live (ASan in debug builds).
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/IntervalMgr.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/NativeLocalConnection.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sharedobject/SharedObjectNames.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/tempdirectory.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/catalog/ScriptHostInstall.h"

namespace {

using Lines = std::vector<std::string>;

constexpr char kMovieUrl[] = "http://www.example.com/movies/m.dwz";
constexpr int32_t kFrameMs = 100;
// Enough frames and idle steps for every timer and notice the content left to come due.
constexpr int32_t kSteps = 6;

class ClockPlayer : public ActionPlayer {
public:
    int32_t GetTime() override { return now; }
    int32_t now = 1000;
};

void Sink(void* context, const std::string& line) { static_cast<Lines*>(context)->push_back(line); }

// An interval that traces "tick N"; the shared object "prefs" given data.name = "ann", unflushed;
// a local connection on "chan" (its connect traced); a connection to null whose onStatus traces
// the code; then the extra script.
std::string LiveContent(const std::string& extra = "") {
    return "push \"n\" 0\nsetVariable\n"
           "defineFunction \"tick\" tickEnd\n"
           "push \"n\" \"n\"\ngetVariable\npush 1\nadd2\nsetVariable\n"
           "push \"tick \" \"n\"\ngetVariable\nadd2\ntrace\n"
           "tickEnd:\n"
           "push 100 \"tick\"\ngetVariable\npush 2 \"setInterval\"\ncallFunction\npop\n"
           "push \"so\" \"prefs\" 1 \"SharedObject\"\ngetVariable\npush \"getLocal\"\ncallMethod\nsetVariable\n"
           "push \"so\"\ngetVariable\npush \"data\"\ngetMember\npush \"name\" \"ann\"\nsetMember\n"
           "push \"lc\" 0 \"LocalConnection\"\nnewObject\nsetVariable\n"
           "push \"chan\" 1 \"lc\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n"
           "push \"nc\" 0 \"NetConnection\"\nnewObject\nsetVariable\n"
           "push \"nc\"\ngetVariable\npush \"onStatus\"\n"
           "defineFunction \"\" \"info\" statusEnd\n"
           "push \"status \" \"info\"\ngetVariable\npush \"code\"\ngetMember\nadd2\ntrace\n"
           "statusEnd:\n"
           "setMember\n"
           "push null 1 \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n" +
           extra;
}

// lc = new LocalConnection(); trace(lc.connect("chan"));
const char* const kConnectAgain = "push \"lc\" 0 \"LocalConnection\"\nnewObject\nsetVariable\n"
                                  "push \"chan\" 1 \"lc\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n";

std::vector<uint8_t> Movie(const std::string& script) {
    const ActionAssembly actions = AssembleActions(script + "stop\n");
    EXPECT_EQ(actions.error, "");
    DwzWriter movie(8, SRECT{0, 2000, 0, 2000}, (1000 / kFrameMs) << 8);
    movie.DoAction(actions.bytes);
    movie.ShowFrame();
    return movie.Finish(false);
}

class PlayerResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallScriptHostHooks();  // what the code that makes the player does first
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        OSXFileSystem::SetRootForTesting(m_folder.Path().string());
        ASSERT_TRUE(ComputeSharedObjectRoots(&m_fileSystem, &m_roots));
        const auto pid = static_cast<unsigned>(getpid() & 0xFFFF);
        m_blocks.ownBlocks = true;
        m_blocks.sharedKey = static_cast<key_t>(0x51500000u | pid);
        m_blocks.sharedSemaphore = "quenth-lc-reset-" + std::to_string(getpid());
        m_blocks.perUserKey = static_cast<key_t>(0x51510000u | pid);
        m_blocks.perUserSemaphore = "quenth-lc-reset-user-" + std::to_string(getpid());
    }
    void TearDown() override {
        OSXFileSystem::SetRootForTesting("");
        sem_unlink(("/" + m_blocks.sharedSemaphore).c_str());
        sem_unlink(("/" + m_blocks.perUserSemaphore).c_str());
        for (const key_t key : {m_blocks.sharedKey, m_blocks.perUserKey}) {
            const int left = shmget(key, 0, 0);
            if (left >= 0) shmctl(left, IPC_RMID, nullptr);
            EXPECT_LT(left, 0) << "a block was left behind";
        }
        if (m_ownsHeap) zvm::GCHeap::destroy();
    }

    // A player of the test's shared-object folder and local-connection blocks.
    std::unique_ptr<ClockPlayer> NewPlayer() {
        auto player = std::make_unique<ClockPlayer>();
        LegacySharedObjectHost::Configure(player.get(), m_roots, &m_fileSystem);
        LegacyLocalConnectionHost::Configure(player.get(), m_blocks);
        player->Interpreter().SetTraceSink(&Sink, &lines);
        return player;
    }
    // The movie from the URL into the player's root; its frame runs.
    void Play(ClockPlayer* player, const std::vector<uint8_t>& bytes, const std::string& url = kMovieUrl) {
        ScriptPlayer& root = *player->RootMovie();
        root.SetURL(url.c_str());
        root.SetExpectedLength(static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(root.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        root.FinishData();
        root.SetDataComplete(true, root.Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        player->now += kFrameMs;
        player->DoPlay(true);
    }
    // Frames and idle steps on the player's clock; what they traced.
    Lines Steps(ClockPlayer* player) {
        lines.clear();
        for (int32_t step = 0; step < kSteps; ++step) {
            player->now += kFrameMs;
            player->DoPlay(true);
            player->ServiceIdleClients();
        }
        return std::exchange(lines, {});
    }
    std::filesystem::path SharedObjectFile() const {
        return std::filesystem::path(m_roots.sharedObjectRoot) / "www.example.com/movies/m.dwz/prefs.sol";
    }
    // Whether a file of the shared object "prefs" of any movie is on disk.
    bool SharedObjectWritten() const {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(m_roots.sharedObjectRoot, error), end;
             !error && it != end; it.increment(error))
            if (it->path().filename() == "prefs.sol") return true;
        return false;
    }

    Lines lines;
    bool m_ownsHeap = false;
    quenth::testpeers::TempDirectory m_folder{"player-reset"};
    OSXFileSystem m_fileSystem;
    SharedObjectRoots m_roots;
    LegacyLocalConnectionConfig m_blocks;
};

TEST_F(PlayerResetTest, AResetEndsWhatTheOldContentLeftRunningAndKeepsWhatItStored) {
    auto player = NewPlayer();
    // The old content also turns and shrinks its root.
    Play(player.get(), Movie(LiveContent("push \"_root\"\ngetVariable\npush \"_xscale\" 50\nsetMember\n"
                                         "push \"_root\"\ngetVariable\npush \"_rotation\" 30\nsetMember\n")));
    EXPECT_EQ(std::exchange(lines, {}), (Lines{"true"}));
    ASSERT_NE(player->intervals, nullptr);
    EXPECT_EQ(player->intervals->count(), 1);

    player->ResetPlayer(true);
    // No tick, no status of the old connection: their content is gone.
    EXPECT_EQ(player->intervals != nullptr ? player->intervals->count() : 0, 0);
    EXPECT_EQ(Steps(player.get()), Lines{});
    // What script kept but never flushed is on disk, not waiting for the player to go.
    EXPECT_TRUE(std::filesystem::exists(SharedObjectFile())) << SharedObjectFile();
    // The old content's name is free: another player takes it, and gives it back when it goes.
    {
        auto other = NewPlayer();
        Play(other.get(), Movie(kConnectAgain));
        EXPECT_EQ(std::exchange(lines, {}), (Lines{"true"}));
    }
    // The next content of the same player finds its data, an untransformed root, its own timers
    // and its connection.
    Play(player.get(), Movie(LiveContent("push \"kept \" \"so\"\ngetVariable\npush \"data\"\ngetMember\n"
                                         "push \"name\"\ngetMember\nadd2\ntrace\n"
                                         "push \"_root\"\ngetVariable\npush \"_xscale\"\ngetMember\ntrace\n"
                                         "push \"_root\"\ngetVariable\npush \"_rotation\"\ngetMember\ntrace\n")));
    EXPECT_EQ(std::exchange(lines, {}), (Lines{"true", "kept ann", "100", "0"}));
    const Lines after = Steps(player.get());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "status NetConnection.Connect.Success");
    EXPECT_NE(std::find(after.begin(), after.end(), "tick 1"), after.end());
}

// A reset that clears security gives the next content new contexts; the old ones, which what the
// old content left may still point at, stay readable. A plain reset keeps them.
TEST_F(PlayerResetTest, ClearingSecurityGivesTheNextContentNewContexts) {
    auto player = NewPlayer();
    Play(player.get(), Movie(LiveContent()));
    EXPECT_EQ(std::exchange(lines, {}), (Lines{"true"}));
    SecurityContextTable& table = player->SecurityContexts();
    SecurityContext* first = table.GetContextForUrl(kMovieUrl);
    ASSERT_NE(first, nullptr);
    player->ResetPlayer(false);
    EXPECT_EQ(table.GetContextForUrl(kMovieUrl), first);

    player->ResetPlayer(true);
    for (size_t i = 0; i < table.ContextCount(); ++i) EXPECT_NE(table.ContextAt(i), first);
    EXPECT_NE(table.GetContextForUrl(kMovieUrl), first);
    EXPECT_EQ(first->url, kMovieUrl);
    EXPECT_EQ(first->table, nullptr);
    // The next content gets a context of its own and still finds what the old one stored.
    Play(player.get(), Movie(LiveContent("push \"kept \" \"so\"\ngetVariable\npush \"data\"\ngetMember\n"
                                         "push \"name\"\ngetMember\nadd2\ntrace\n")));
    EXPECT_EQ(std::exchange(lines, {}), (Lines{"true", "kept ann"}));
    SecurityContext* second = table.GetContextForUrl(kMovieUrl);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->table, &table);
}

// The player goes while everything of its content is live: nothing is read after it is freed, the
// shared object's data is written and the name leaves the block.
TEST_F(PlayerResetTest, APlayerGoesWithTimersConnectionsSharedObjectsAndLoadsLive) {
    // A local movie, so that it may load the local level.
    const std::string root = "file://" + (m_folder.Path() / "root.dwz").string();
    const std::filesystem::path level = m_folder.Path() / "level.dwz";
    {
        const std::vector<uint8_t> bytes = Movie("push \"level\"\ntrace\n");
        std::ofstream(level, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    {
        auto player = NewPlayer();
        Play(player.get(), Movie(LiveContent()), root);
        EXPECT_EQ(std::exchange(lines, {}), (Lines{"true"}));
        // A level load and a data load started, not yet read, and another level load still queued.
        const auto run = [&](const std::string& source) {
            const ActionAssembly code = AssembleActions(source);
            ASSERT_EQ(code.error, "");
            player->Interpreter().DoActions(code.bytes.data(), static_cast<int32_t>(code.bytes.size()), 8,
                                            player->RootMovie());
        };
        const std::string url = "file://" + level.string();
        run("push \"" + url + "\" \"_level1\"\ngetURL2 0\n" +
            "push \"lv\" 0 \"LoadVars\"\nnewObject\nsetVariable\n"
            "push \"" +
            url + "\" 1 \"lv\"\ngetVariable\npush \"load\"\ncallMethod\npop\n");
        player->DoURLRequests(0);
        EXPECT_TRUE(player->MovieLoadsPending());
        run("push \"" + url + "\" \"_level2\"\ngetURL2 0\n");
        EXPECT_NE(player->urlRequestHead, nullptr);
        EXPECT_FALSE(SharedObjectWritten());
    }
    EXPECT_TRUE(SharedObjectWritten());
    auto other = NewPlayer();
    Play(other.get(), Movie(kConnectAgain));
    EXPECT_EQ(std::exchange(lines, {}), (Lines{"true"}));
}

// The platform's shutdown ends the content before the player object goes: timers, levels, loads,
// queued requests, the shared object and the connection name, with the player still there; the
// destructor then does not run it again.
TEST_F(PlayerResetTest, AShutdownEndsTheContentWhileThePlayerStillStands) {
    const std::string root = "file://" + (m_folder.Path() / "root.dwz").string();
    const std::filesystem::path level = m_folder.Path() / "level.dwz";
    {
        const std::vector<uint8_t> bytes = Movie("push \"level\"\ntrace\n");
        std::ofstream(level, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto player = NewPlayer();
    Play(player.get(), Movie(LiveContent()), root);
    EXPECT_EQ(std::exchange(lines, {}), (Lines{"true"}));
    const auto run = [&](const std::string& source) {
        const ActionAssembly code = AssembleActions(source);
        ASSERT_EQ(code.error, "");
        player->Interpreter().DoActions(code.bytes.data(), static_cast<int32_t>(code.bytes.size()), 8,
                                        player->RootMovie());
    };
    const std::string url = "file://" + level.string();
    // Level 1 loads and plays; then a data load is under way and a level load still queued.
    run("push \"" + url + "\" \"_level1\"\ngetURL2 0\n");
    player->DoURLRequests(0);
    for (int32_t step = 0; step < 100 && player->MovieLoadsPending(); ++step) player->StepMovieLoads(1000);
    ASSERT_FALSE(player->MovieLoadsPending());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "level"), lines.end());
    lines.clear();
    ASSERT_NE(player->FindLevel(1), nullptr);
    run("push \"lv\" 0 \"LoadVars\"\nnewObject\nsetVariable\n"
        "push \"" +
        url + "\" 1 \"lv\"\ngetVariable\npush \"load\"\ncallMethod\npop\n");
    player->DoURLRequests(0);
    EXPECT_TRUE(player->MovieLoadsPending());
    run("push \"" + url + "\" \"_level2\"\ngetURL2 0\n");
    ASSERT_NE(player->urlRequestHead, nullptr);
    ASSERT_NE(player->intervals, nullptr);
    EXPECT_FALSE(SharedObjectWritten());

    player->Shutdown();
    EXPECT_TRUE(player->tornDown);
    EXPECT_EQ(player->GetCurrentDwzVersion(), 0);
    EXPECT_EQ(player->rootMovie, nullptr);
    EXPECT_EQ(player->FindLevel(1), nullptr);
    EXPECT_EQ(player->intervals, nullptr);
    EXPECT_EQ(player->urlRequestHead, nullptr);
    EXPECT_FALSE(player->MovieLoadsPending());
    EXPECT_TRUE(SharedObjectWritten());
    // The name is free while the first player still stands.
    {
        auto other = NewPlayer();
        Play(other.get(), Movie(kConnectAgain));
        EXPECT_EQ(std::exchange(lines, {}), (Lines{"true"}));
    }
    player->Shutdown();
    player.reset();
    EXPECT_EQ(lines, Lines{});
}

}  // namespace
