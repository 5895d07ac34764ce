#pragma once
// Text fields drawn by the display list beside cairo's drawing of the same text with FreeType:
// the fields measure and draw with the platform's device over a private fontconfig configuration
// that lists only the DejaVu fonts of fonts-dejavu-core.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/sdisplay/EditTextObject.h"

// Points fontconfig at a configuration of its own in the folder; call before fontconfig's first
// use (a test environment's SetUp).
void UsePrivateFontconfig(const std::string& folder);

// Fields measure and draw with the platform's device into the renderer's pixels.
class DeviceFieldHost : public EditTextHost {
public:
    RichEdit::DeviceFactory GetDeviceFactory() override;
    bool DrawField(RichEdit* field, uint32_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t originX,
                   int32_t originY) override;
    bool DrawIntoPixels(Device* device, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                        const std::function<void()>& draw) override;
    int32_t draws = 0;
};

// Where a field places its glyphs: x of each character and the baseline, in stage pixels.
struct TextPens {
    std::vector<double> xs;
    double baseline = 0;
};

// The device's placement of a field's first line at (fieldX, fieldY) on the stage: FreeType's
// unhinted advances from the text area's left edge, the baseline at the rounded ascent below its
// top.
TextPens DeviceTextPens(FT_Face face, const char* text, int32_t fontPixels, int32_t fieldX, int32_t fieldY);
// The field's own layout of its characters (spaces left out), placed at (fieldX, fieldY).
TextPens FieldTextPens(RichEdit* field, int32_t fieldX, int32_t fieldY);

// A stage as cairo draws it: white, a one-pixel black border round the field's box when asked,
// and the text's glyphs, hinting off, at the pens (the device's pens when none are given).
struct CairoTextScene {
    int32_t stageWidth = 0, stageHeight = 0;
    int32_t fieldX = 0, fieldY = 0;
    int32_t boxWidth = 0, boxHeight = 0;  // pixels
    bool border = false;
    const char* text = "";
    int32_t fontPixels = 12;
    uint32_t rgb = 0;
    const TextPens* pens = nullptr;
};
cairo_surface_t* DrawCairoTextScene(const CairoTextScene& scene);
// The face at the size on cairo's context, grey antialiasing, hinting off, as the device draws.
void SetUnhintedFont(cairo_t* cr, cairo_font_face_t* font, double pixels);
