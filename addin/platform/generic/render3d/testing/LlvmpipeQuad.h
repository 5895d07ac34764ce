#pragma once
// Mesa's software GL (llvmpipe on surfaceless EGL) drawing a surface as the 2.5D renderer does:
// the rectangle's corners in eye space through a projection that puts the stage's pixels where the
// renderer puts them and clips at the same near plane, the bitmap sampled bilinearly with
// perspective-correct coordinates, over white.
#include <EGL/egl.h>

#include <cstdint>
#include <vector>

#include "core/raster/MemoryCanvas.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"

class LlvmpipeQuad {
public:
    // A canvas of width x height pixels at the projection's scale; texels: RGBA rows of the
    // surface's textureWidth x textureHeight pixels.
    LlvmpipeQuad(int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight,
                 const std::vector<uint8_t>& texels);
    ~LlvmpipeQuad();
    LlvmpipeQuad(const LlvmpipeQuad&) = delete;
    LlvmpipeQuad& operator=(const LlvmpipeQuad&) = delete;

    // False when no GL context could be made current.
    bool Ready() const { return m_ready; }
    // The surface's rectangle (0, 0 to its size in twips) through matrix (the renderer's layout)
    // and projection; finished when it returns.
    void Draw(const float matrix[16], const PerspectiveProjection& projection);
    MemoryCanvas ReadBack() const;

private:
    int32_t m_width, m_height, m_textureWidth, m_textureHeight;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    bool m_ready = false;
    unsigned m_fbo = 0, m_colour = 0, m_texture = 0;
};
