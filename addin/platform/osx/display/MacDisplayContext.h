#pragma once

#include <string>

#include <X11/Xlib.h>

#include <cstdint>

#include "core/PlayerHost/GPUCompositor.h"

// The window a back-end shows its stage in: the program's display connection and the player's
// window (0 when headless: the stage buffer is the whole result).
struct X11Target {
    Display* display = nullptr;
    ::Window window = 0;
};

// The base of this platform's window back-ends: region capture over the stage buffer and the
// operations the view client and the window call.
class MacDisplayContext : public GPUCompositor {
public:
    // How the window's content is drawn: the back-end puts the stage bitmap itself, or OpenGL
    // draws (the window then does nothing), or the window's default drawing.
    static constexpr int32_t kCompositionDefault = 2;
    static constexpr int32_t kCompositionBitmap = 3;
    static constexpr int32_t kCompositionOpenGL = 4;

    MacDisplayContext(View* view, const X11Target& target) : GPUCompositor(view), m_target(target) {}

    bool CanCaptureRect() override { return true; }
    // A sub-canvas of the stage buffer (no copy; the stage buffer stays locked while it lives).
    Canvas* CaptureRect(const SRECT& rect, bool fromScreen) override;
    // What the screens show under rect (root window pixels) in a new canvas, opaque; what lies off
    // the screens stays transparent. None when the screen cannot be read.
    Canvas* GrabScreen(const SRECT& rect) override;
    // The GL driver's renderer and version ("renderer,version"), from a context made for the
    // question; false when none can be made.
    bool GetDriverInfo(std::string* text) override;

    virtual bool InitContext() { return true; }
    virtual void ReleaseGL() {}
    virtual int32_t GetCompositionKind() = 0;

    // How the window draws an exposed area: the surface presents through its own GL context, the
    // GL view draws itself, or the window puts the surface's bitmap.
    static constexpr int32_t kDrawBitmap = 0;
    static constexpr int32_t kDrawGlView = 2;
    static constexpr int32_t kDrawPresents = 4;
    int32_t GetDrawingModel() {
        const int32_t kind = GetCompositionKind();
        return kind == kCompositionOpenGL ? kDrawPresents : kind == kCompositionDefault ? kDrawGlView : kDrawBitmap;
    }
    // The bitmap's rectangle (image), where the window shows it (view), and at most two
    // rectangles of the window it leaves uncovered (borders: right, then below); their number.
    // flag: unused (0).
    int32_t GetDrawRects(SRECT* image, SRECT* view, SRECT borders[2], int32_t flag);

    const X11Target& Target() const { return m_target; }
    // The window went away: nothing is put on it any more.
    void ForgetWindow() { m_target.window = 0; }

protected:
    X11Target m_target;
};
