#include "platform/osx/PlatformGlobals.h"

#include <sys/resource.h>
#include <unistd.h>

#include "core/PlayerHost/BackgroundWorkManager.h"
#include "core/Settings/SettingsFiles.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/ServiceLocales.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/osx/PlayerFileSystem.h"
#include "platform/osx/ToastManager.h"

namespace {
constexpr int kMaxConfigFolders = 10;
constexpr double kMicrosPerSecond = 1e6;
}  // namespace

std::atomic<PlatformGlobals*> PlatformGlobals::s_platform{nullptr};

namespace {
std::atomic<ToastWindow*> g_toast{nullptr};
}  // namespace

ToastWindow* PlatformGlobals::GetToastWindow() { return g_toast.load(); }

void PlatformGlobals::SetToastWindow(ToastWindow* toast) { g_toast.store(toast); }

ToastManager* PlatformGlobals::GetToastManager() { return dynamic_cast<ToastManager*>(g_toast.load()); }

PlatformGlobals::PlatformGlobals() = default;

PlatformGlobals::~PlatformGlobals() {
    PlatformGlobals* self = this;
    s_platform.compare_exchange_strong(self, nullptr);
}

void PlatformGlobals::StartPlatform() {
    PlatformGlobals* expected = nullptr;
    if (!s_platform.compare_exchange_strong(expected, this)) ZORVEL_ASSERT_FAILED();
    SetInstance(this);
    InitTickBase();
    m_fsCommand = false;
    SetBackgroundFileSystemFactory([]() -> CoreFileSystem* { return new PlayerFileSystem; });
    PlayerFileSystem fs;
    ReadSettingsFiles(fs);
}

void PlatformGlobals::ReadSettingsFiles(OSXFileSystem& fs) {
    for (int index = 0; index < kMaxConfigFolders; ++index) {
        ZorvelFileString folder;
        if (!fs.GetConfigFolder(index, &folder) || folder.IsEmpty()) break;
        ReadAdminConfig(fs, folder, kAppConfigFile);
    }
    ZorvelFileString support;
    fs.GetApplicationSupportFolder(&support);
    ZorvelFileString velnor(support), pemrik(support);
    velnor.AppendComponent("Velnor");
    pemrik.AppendComponent("Pemrik");
    ReadAdminConfig(fs, velnor);
    ReadSupportConfig(fs, pemrik);
    ReadAdminConfig(fs, pemrik);
    ReadOemConfig(fs, pemrik);
    SetAdminTrustFolder(pemrik);
}

void PlatformGlobals::StopPlatform() {
    PlatformGlobals* self = this;
    s_platform.compare_exchange_strong(self, nullptr);
    SetInstance(nullptr);
    // The platform's locales were read into the runtime's heap, which goes with the last player.
    unloadAvailableLocales();
}

std::unique_ptr<CoreFileSystem> PlatformGlobals::NewFileSystem() { return std::make_unique<PlayerFileSystem>(); }

double PlatformGlobals::GetProcessCPUTime() {
    static const long processors = [] {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? n : 1;
    }();
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / kMicrosPerSecond;
    return seconds / static_cast<double>(processors);
}
