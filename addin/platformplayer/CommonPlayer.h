#pragma once
// The services every player of the add-in shares, between the core player and the platform
// player: the capabilities text and language, the live-player registry, the sandbox question,
// opening URLs in the system's browser, the cursor flags and the device-font measurement cache.
// Every movie the add-in opens runs its legacy actions: the player is the legacy engine's.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sdoactions/ActionPlayer.h"
#include "platformplayer/CommonPlayerServices.h"
#include "platformplayer/FloatingImage.h"
#include "platformplayer/ScreenSaverInhibitor.h"
#include "platformplayer/TextMeasurementCache.h"

class CommonPlayer : public ActionPlayer {
public:
    CommonPlayer(CoreGlobals* globals, zvm::GC* gc);
    ~CommonPlayer() override;

    // Marks the player dead in the registry, then the core's shutdown.
    void Shutdown() override;

    // Whether a POSIX named semaphore can be made (a private name, unlinked again): a sandbox
    // refuses it.
    bool IsSandboxed() override;
    static const char* GetPlatformPrefix() { return "mac/"; }
    // The configured language when supported ("en" when configured but not), else the system's.
    std::string GetLanguage();
    // GetLanguage with "en_gb" as "en-GB", "pt_pt" as "pt-PT" and "xu" as "en".
    std::string GetLanguageTag();
    const char* PlatformUILanguage() override;
    std::string PlatformServerStringPart() override;
    void UpdateActivityImpl() override;
    // The display size the capabilities report (the program's screen; 0 x 0 headless).
    void SetScreenSize(int32_t width, int32_t height) {
        m_facts.displayWidth = width;
        m_facts.displayHeight = height;
    }
    CapabilitiesFacts Facts();

    // Opens an http, https or mailto URL with the desktop's handler (xdg-open, started directly);
    // leading white space is skipped and "?" and the variables are appended unless the URL already
    // ends with them. False for any other scheme or when the handler cannot be started.
    bool OpenURLInBrowser(const std::string& url, const std::string& variables);
    // The command OpenURLInBrowser runs, or empty when it refuses the URL.
    static std::string BrowserURL(const std::string& url, const std::string& variables);
    // The settings manager's pages open in the desktop's browser: this platform has no settings
    // pane of the runtime, and the desktop's handler names its own windows.
    void OpenSettingsManagerPage(const std::string& url, const std::string& windowName) override;

    // Starts a program directly (no shell; argv[0] looked up on PATH when it has no slash); false
    // when it cannot be started; `started` receives its process id. ReapStartedPrograms collects
    // those that ended (only those).
    static bool StartProgram(const std::vector<std::string>& argv, pid_t* started = nullptr);
    static void ReapStartedPrograms();

    // Display sleep while media plays: held as an inhibit of the desktop's screen saver, which is
    // possible only while its service answers on the session bus.
    bool CanHoldDisplaySleepAssertion() override { return m_screenSaver.ServiceAvailable(); }
    void PreventDisplaySleep() override;
    void AllowDisplaySleep() override;
    // The screen saver's cookie of the inhibit held, 0 for none.
    uint32_t displaySleepAssertion = 0;

    void HideCursor() { cursorHidden = true; }
    void ShowCursor() { cursorHidden = false; }
    bool cursorHidden = false;
    bool customCursorActive = false;

    TextMeasurementCache& textMeasureCache() { return *m_textMeasureCache; }

    // The display's colour profile (kColorProfileMade, the caller's), unless skip is set or it
    // cannot be made (kColorProfileNone, *out cleared).
    int32_t CreateColorProfile(ICCColorProfile** out, bool skip) override;

    // The floating image of the object the core tracks, drawn into the floating window's context.
    FloatingImage& floatingImage() { return m_floatingImage; }
    void StopFloatingImage() override { m_floatingImage.Stop(); }
    void ResetFloatingImage() override { m_floatingImage.Reset(); }
    void DrawFloatingImage(bool force) override { (void)m_floatingImage.Draw(force); }

private:
    CapabilitiesFacts m_facts;
    std::string m_uiLanguage;
    std::unique_ptr<TextMeasurementCache> m_textMeasureCache;
    ScreenSaverInhibitor m_screenSaver;
    FloatingImage m_floatingImage;
};
