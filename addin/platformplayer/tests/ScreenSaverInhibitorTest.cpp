// Display sleep through the desktop's screen-saver inhibit service, on a private dbus-daemon with
// data/screensaver_service.py owning the service: a player's PreventDisplaySleep inhibits once with
// its name and reason, AllowDisplaySleep gives the same cookie back, and shutting down releases a
// held inhibit. Without the service, or without a bus, the player cannot hold one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "platformplayer/CommonPlayer.h"
#include "platformplayer/ScreenSaverInhibitor.h"
#include "testpeers/filewait.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 60s;

std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A session bus of the test's own: dbus-daemon with the session configuration on a socket in its
// folder.
class PrivateBus {
public:
    PrivateBus() {
        std::string error;
        m_daemon = quenth::testpeers::SpawnProcess(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + Address()}, m_folder.Path(), {},
            m_folder.Path() / "bus.out", m_folder.Path() / "bus.err", &error);
        m_started = m_daemon > 0 &&
                    quenth::testpeers::PollUntil([&] { return fs::exists(m_folder.Path() / "bus"); }, kPatience);
    }
    ~PrivateBus() {
        if (m_service > 0) (void)quenth::testpeers::ReapProcessGroup(m_service);
        if (m_daemon > 0) (void)quenth::testpeers::ReapProcessGroup(m_daemon);
    }
    bool started() const { return m_started; }
    std::string Address() const { return "unix:path=" + (m_folder.Path() / "bus").string(); }
    fs::path Log() const { return m_folder.Path() / "service.log"; }
    // The screen saver's service on the bus, once it owns its name.
    bool StartService() {
        std::string error;
        m_service = quenth::testpeers::SpawnProcess(
            {"/usr/bin/python3", std::string(PLAYER_TEST_DATA) + "/screensaver_service.py", Address(), Log().string()},
            m_folder.Path(), {}, m_folder.Path() / "service.out", m_folder.Path() / "service.err", &error);
        return m_service > 0 && quenth::testpeers::WaitForFileText(Log(), "ready\n", kPatience);
    }
    std::string Errors() const {
        return FileText(m_folder.Path() / "service.err") + FileText(m_folder.Path() / "bus.err");
    }

private:
    quenth::testpeers::TempDirectory m_folder{"screensaver"};
    pid_t m_daemon = 0;
    pid_t m_service = 0;
    bool m_started = false;
};

TEST(ScreenSaverInhibitor, WithoutTheServiceOrABusNothingIsHeld) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started()) << bus.Errors();
    ScreenSaverInhibitor withoutService(bus.Address());
    EXPECT_FALSE(withoutService.ServiceAvailable());
    EXPECT_EQ(withoutService.Inhibit("velnorquenthaddin", "Playing Audio/Video"), 0u);
    ScreenSaverInhibitor withoutBus("unix:path=/nonexistent/bus");
    EXPECT_FALSE(withoutBus.ServiceAvailable());
    EXPECT_EQ(withoutBus.Inhibit("velnorquenthaddin", "Playing Audio/Video"), 0u);
}

TEST(ScreenSaverInhibitor, APlayerInhibitsOnceAndGivesItsCookieBack) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started()) << bus.Errors();
    ASSERT_TRUE(bus.StartService()) << bus.Errors();
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = before != nullptr ? before : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    {
        TestCollector collector;
        CommonPlayer player(nullptr, collector.gc());
        ASSERT_TRUE(player.CanHoldDisplaySleepAssertion());
        player.PreventDisplaySleep();
        player.PreventDisplaySleep();  // held already: no second inhibit
        EXPECT_EQ(player.displaySleepAssertion, 1u);
        player.AllowDisplaySleep();
        EXPECT_EQ(player.displaySleepAssertion, 0u);
        player.AllowDisplaySleep();  // none held: nothing sent
        player.PreventDisplaySleep();
        EXPECT_EQ(player.displaySleepAssertion, 2u);
        // Shutting down gives a held inhibit back.
        player.Shutdown();
        EXPECT_EQ(player.displaySleepAssertion, 0u);
    }
    if (before != nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(bus.Log(), "UnInhibit 2\n", kPatience)) << FileText(bus.Log());
    EXPECT_EQ(FileText(bus.Log()), "ready\n"
                                   "Inhibit velnorquenthaddin|Playing Audio/Video -> 1\n"
                                   "UnInhibit 1\n"
                                   "Inhibit velnorquenthaddin|Playing Audio/Video -> 2\n"
                                   "UnInhibit 2\n");
}

}  // namespace
