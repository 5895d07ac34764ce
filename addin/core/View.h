#pragma once

#include "core/SRECT.h"

// The view a player's display list draws into: the window's content area and its buffer. The
// platform's window implements it; the player holds the one it is given (CorePlayer::SetView)
// and never owns it.
class View {
public:
    virtual ~View() = default;
    // The client area in pixels; empty without a window.
    virtual SRECT GetClientRect() = 0;
    // The client area in the display's own pixels, scaled by the view's content scale.
    virtual SRECT GetScaledClientRect() = 0;
    virtual bool IsFullScreen() = 0;
    // Repaints at once.
    virtual void UpdateScreen() = 0;
    // Repaints once the window has taken its new size.
    virtual void SyncAfterResize() = 0;
    // Rebuilds the bit buffer for the current size.
    virtual void UpdateBuffer() = 0;
    // The display's backing scale changed: the buffer follows it.
    virtual void ScaleFactorChanged() = 0;
};
