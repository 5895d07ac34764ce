#pragma once
// What a look at the frame a View has just drawn works from: the stage buffer it drew into, the
// time the frame was shown and new canvases with parts of it. The canvases it makes belong to the
// caller. Main thread, while the view draws.
#include <cstdint>

#include "core/SRECT.h"

class Canvas;
class View;

class ViewFrameSource {
public:
    ViewFrameSource(View* view, double presentationTime) : m_view(view), m_presentationTime(presentationTime) {}
    View* GetView() const { return m_view; }
    // The canvas of the frame just drawn; none without a screen surface.
    Canvas* CurrentFrame() const;
    // When the frame was shown: seconds since the view showed its first frame.
    double PresentationTime() const { return m_presentationTime; }
    // The frame's pixels under rect (canvas pixels) in a new canvas of the rectangle's part that
    // lies on the frame. withStage: what the window shows (its planes too) where the back-end can
    // read that back; else, and otherwise, the stage buffer's pixels. None when nothing lies there.
    Canvas* RenderRect(const SRECT& rect, bool withStage) const;
    // A new canvas holding a copy of the canvas's pixels; none when it cannot be made or read.
    Canvas* CopyCanvas(Canvas* canvas) const;

private:
    View* m_view;
    double m_presentationTime;
};
