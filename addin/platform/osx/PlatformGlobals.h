#pragma once

#include <memory>

#include "core/PlayerHost/CoreGlobals.h"

class OSXFileSystem;
class ToastManager;

// The add-in shell's toast notices, shown beside the player window: the window gives it its frame
// (pixels, y downward) when the palette form changes, and when the window is minimized or
// restored in that form.
class ToastWindow {
public:
    virtual ~ToastWindow() = default;
    // Stores the frame under the toast's own lock and moves the toast to it. Main thread.
    virtual void SetAnchorFrame(double x, double y, double width, double height) = 0;
};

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
    // The process's toast window: none until the shell sets one (and after it takes it back).
    static ToastWindow* GetToastWindow();
    static void SetToastWindow(ToastWindow* toast);
    // The toast window when it is the process's toast manager (what script's toasts go to).
    static ToastManager* GetToastManager();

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
