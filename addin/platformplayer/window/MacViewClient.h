#pragma once

#include <memory>
#include <string>

#include "core/PlayerHost/ViewClient.h"

class ZV_ZVWindow;

// The View's client on this platform: the player's X11 window (or none, headless, where the
// client area is the size it is given). It makes the window back-end (the OpenGL compositor when
// the view allows the GPU, else, or when GL fails, the bit-buffer one) and off-screen canvases, and maps window points
// to stage points under full-screen letterboxing. Full screen on the window is the window manager's (EWMH): refused
// when the manager offers none; the manager leaving or entering it by itself is followed. Headless, full screen only
// changes the flags and the buffer. Main thread only.
class SoftwareFlipChain;

class MacViewClient final : public ViewClient {
public:
    // window null: headless, with a client area of width x height.
    MacViewClient(View* view, ZV_ZVWindow* window, int32_t width = 0, int32_t height = 0);
    ~MacViewClient() override;
    MacViewClient(const MacViewClient&) = delete;
    MacViewClient& operator=(const MacViewClient&) = delete;

    bool IsActive() override;
    // The window's input method on or off; its mode (the keyboard layout's where the method
    // reports none). No mode can be selected on this platform: every request is refused.
    void EnableIME(bool on) override;
    std::string GetIMEConversionMode() override;
    bool SetIMEConversionMode(const std::string&) override { return false; }
    // Legacy text input is the input-method flag below; off, the View ends and abandons
    // compositions itself.
    bool SetLegacyTextInput(bool on) override { return SetIMEFlag(on); }
    bool IsLegacyTextInput() override { return m_imeFlag; }
    // Ends the View's composition and drops the input method's own; a legacy movie's text input
    // ends its composition by itself (false).
    bool EndSystemComposition(bool commit) override;
    bool IsFullScreen() override { return m_fullScreen; }
    bool SetFullScreen(bool enter, bool interactive) override;
    // Interactive only when asked so on entering (script asks for plain full screen).
    bool IsFullScreenInteractive() override { return m_fullScreen && m_interactive; }
    // The View's mouse lock changed: the window grabs or lets go of the pointer.
    void ReleaseMouse() override;
    void InvalidateWithoutSurface(const SRECT&) override {}
    void GetClientRect(SRECT* out) override;
    // The size the stage buffer must have.
    void GetClientScreenRect(SRECT* out) override;
    void InvalidateRect(const SRECT& rect) override;
    int32_t GetWindowScreenRect(SRECT* out) override;
    void GetWindowSize(SRECT* window, SRECT* client) override;
    // The player's mouse position: where the pointer is on the screen, kept inside the client
    // rectangle (nothing without a window).
    int32_t UpdateMousePosition() override;
    GPUCompositor* CreateDisplayContext(int32_t kind, int32_t renderMode, const DisplaySize& bufferSize,
                                        const DisplaySize& backingSize) override;
    Canvas* CreateCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) override;
    // StageVideo planes: those of the GL back-end when the view allows GPU video; none otherwise.
    bool HasStageVideoHost() override { return StageVideoPlaneCount() > 0; }
    int32_t StageVideoPlaneCount() override;
    StageVideoSurface* StageVideoPlaneSurface(int32_t plane) override;
    std::vector<int32_t> StageVideoColorSpaces(int32_t plane) override;
    bool StageVideoHardware() override { return StageVideoPlaneCount() > 0; }
    std::string StageVideoDriverDescription() override;
    // Without the GL back-end's planes, software ones: the stage drawing shows them beneath the
    // stage.
    bool DrawsSoftwareStageVideo() override { return true; }
    StageVideoSurface* SoftwareStageVideoPlane(int32_t plane) override;
    BaseFlipChain* CreateSoftwareFlipChain() override;

    // The input-method flag the view reads when it ends a composition.
    void ResetIMEFlag();
    void ClearIMEFlag() { m_imeFlag = false; }
    bool SetIMEFlag(bool value) {
        m_imeFlag = value;
        return true;
    }
    bool GetIMEFlag() const { return m_imeFlag; }
    // packedPoint: x in the upper 16 bits, y in the lower 16 (screen pixels). The stage point it
    // shows, through the full-screen layout when there is one; the result is its y.
    int32_t ScreenToStage(uint32_t packedPoint, SPOINT* point);
    // The window updated or resized while visible: a full buffer update and a present.
    void RedrawNow();

    // The window manager entered or left full screen by itself (a key of its own, another client).
    void OnManagerFullScreen(bool on);
    // The window is going: the client keeps working without one, on the size it last had.
    void DetachWindow();
    ZV_ZVWindow* Window() const { return m_window; }

    // Headless: the client area's new size.
    void SetHeadlessSize(int32_t width, int32_t height);

private:
    // The content area's origin on the screen, in pixels.
    SPOINT ContentOrigin();
    bool HasFullScreenSource();
    // The flags, the player's notice and the buffer of a full-screen change.
    void ApplyFullScreen(bool on, bool interactive);

    ZV_ZVWindow* m_window;
    int32_t m_width;
    int32_t m_height;
    bool m_imeFlag = false;
    bool m_interactive = false;
    class SoftwarePlaneOwner;
    std::unique_ptr<SoftwarePlaneOwner> m_softwarePlaneOwner;
    std::unique_ptr<SoftwareFlipChain> m_softwarePlanes[8];
};
