#pragma once

#include <memory>

#include "core/CoreGlobals.h"

class OSXFileSystem;

// The macOS half of the core globals: the platform start that reads the settings files, the
// platform's locks and the process's CPU time.
class PlatformGlobals : public CoreGlobals {
public:
    PlatformGlobals();
    ~PlatformGlobals() override;

    // User plus system CPU seconds of the process, per logical processor.
    static double GetProcessCPUTime();
    static PlatformGlobals* Instance() { return s_platform.load(); }
    bool fsCommandFlag() const { return m_fsCommand; }

protected:
    void StartPlatform() override;
    void StopPlatform() override;
    std::unique_ptr<CoreFileSystem> NewFileSystem() override;

private:
    // The per-application and administrator files, in their order.
    void ReadSettingsFiles(OSXFileSystem& fs);

    TMutex m_platformLockA;
    TMutex m_platformLockB;
    bool m_fsCommand = false;
    static std::atomic<PlatformGlobals*> s_platform;
};
