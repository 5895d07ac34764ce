#pragma once

#include "core/PlayerHost/View.h"
#include "core/sdisplay/DisplayRenderer.h"

class DisplayList;

// The stage of a display list drawn by the software renderer into the back-end's stage buffer,
// between the buffer's lock and unlock.
class DisplayStageRenderer final : public ViewStageRenderer {
public:
    explicit DisplayStageRenderer(DisplayList* display);
    void PrepareDirtyRegion() override;
    void Render(GPUCompositor* surface) override;
    DisplayRenderer& Renderer() { return m_renderer; }

private:
    DisplayList* m_display;
    DisplayRenderer m_renderer;
};
