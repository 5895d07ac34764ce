#pragma once

#include <cstdint>

#include "core/SRECT.h"

// One of a window back-end's four Stage3D planes as the Stage3D layer places it: the window
// rectangle the layer covers and the size of the back buffer it shows. Main thread.
class Stage3DOverlay {
public:
    virtual ~Stage3DOverlay() = default;
    virtual void SetDestination(const SRECT& windowRect) = 0;
    virtual void SetSource(int32_t width, int32_t height) = 0;
    // A hidden layer's plane is not drawn.
    virtual void SetVisible(bool visible) = 0;
};
