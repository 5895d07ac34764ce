#pragma once

#include <cairo.h>
#include <cstdint>
#include <string>

// The frames of the committed scenes (DwzScenes.h) as the renderer should show them, drawn with
// cairo from the scenes' own numbers, not from their movies: one pixel is 20 twips, the stage's
// top left is the origin. A frame is what the root timeline shows after it and every sprite have
// advanced together from frame 0; buttons show their up state.

// The scene's frame count, 0 for an unknown scene.
int32_t DwzSceneFrameCount(const std::string& name);
// The stage's size in pixels.
bool DwzSceneStageSize(const std::string& name, int32_t* width, int32_t* height);
// Draws the frame into cr; false for an unknown scene or frame.
bool DrawDwzScene(const std::string& name, int32_t frame, cairo_t* cr);
// The frame on an ARGB32 surface of the stage's size (the caller destroys it), or null.
cairo_surface_t* DwzSceneImage(const std::string& name, int32_t frame);
