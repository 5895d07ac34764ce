#pragma once

#include <cstdint>

#include "core/SRECT.h"

class OpenGLVideoFrame;

// Where a video plane's pictures come from: asked before each draw of the plane, told after it.
class VideoPictureSource {
public:
    virtual ~VideoPictureSource() = default;
    // Readies a picture for the destination with the plane's colour matrix (nine floats, row by
    // row) and luma offset: below 0 it failed, 0 nothing new came, above 0 a picture is to be drawn.
    virtual int32_t PreparePicture(const SRECT& destination, const float matrix[9], float offset) = 0;
    // The picture to draw, or none.
    virtual OpenGLVideoFrame* DrawablePicture() = 0;
    // The prepared picture is gone before it could be drawn.
    virtual void PictureGone() {}
    // The picture was drawn into the destination.
    virtual void PictureDrawn(OpenGLVideoFrame* /*picture*/, const SRECT& /*destination*/) {}
};
