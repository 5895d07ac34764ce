#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "core/DisplayContext.h"

// The window a back-end shows its stage in: the program's display connection and the player's
// window (0 when headless: the stage buffer is the whole result).
struct X11Target {
    Display* display = nullptr;
    ::Window window = 0;
};

// The base of this platform's window back-ends: region capture over the stage buffer and the
// operations the view client and the window call.
class MacDisplayContext : public DisplayContext {
public:
    // How the window's content is drawn: the back-end puts the stage bitmap itself, or OpenGL
    // draws (the window then does nothing), or the window's default drawing.
    static constexpr int32_t kCompositionDefault = 2;
    static constexpr int32_t kCompositionBitmap = 3;
    static constexpr int32_t kCompositionOpenGL = 4;

    MacDisplayContext(View* view, const X11Target& target) : DisplayContext(view), m_target(target) {}

    bool CanCaptureRect() override { return true; }
    // A sub-canvas of the stage buffer (no copy; the stage buffer stays locked while it lives).
    Canvas* CaptureRect(const SRECT& rect, bool fromScreen) override;

    virtual bool InitContext() { return true; }
    virtual void ReleaseGL() {}
    virtual int32_t GetCompositionKind() = 0;

    const X11Target& Target() const { return m_target; }
    // The window went away: nothing is put on it any more.
    void ForgetWindow() { m_target.window = 0; }

protected:
    X11Target m_target;
};
