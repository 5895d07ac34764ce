#pragma once

#include <cstdint>

class CharFormat;
struct EmbeddedFont;

// How a field whose glyphs are drawn with advanced anti-aliasing measures them: the glyph
// renderer fits each glyph to the pixel grid where it stands, which changes its advance, and the
// player keeps the widths of runs measured so. Made by the display code, which knows the renderer
// (the device sits below it); the field hands it to the device with every measure.
class DeviceGlyphFit {
public:
    virtual ~DeviceGlyphFit() = default;
    // The advance (twips) of the glyph of a code whose pen stands at x (twips of the field), its
    // unfitted advance given.
    virtual double FitAdvance(const EmbeddedFont& font, const CharFormat& format, uint16_t code, double advance,
                              double x) = 0;
    // The width of a run of the font measured before with this spacing and height (twips).
    virtual bool FindWidth(const EmbeddedFont& font, const CharFormat& format, int32_t letterSpacing, int32_t height,
                           const uint16_t* codes, int count, double* width) = 0;
    virtual void KeepWidth(const EmbeddedFont& font, const CharFormat& format, int32_t letterSpacing, int32_t height,
                           const uint16_t* codes, int count, double width) = 0;
};
