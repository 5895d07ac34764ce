#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/SRECT.h"
#include "core/device/Device.h"

class DisplayRenderer;
class RFill;
class RRaster;
class SBitmap;
class SObject;
class TextSObjectCacheEntry;
struct REdge;
struct LineAdvancedGlyphs;
struct RenderState;
struct SkelvHostOps;
struct SkelvLineProgram;

// What the element format asks of a run's glyphs, in its render record's settings words: the
// glyph renderer's advanced anti-aliasing, or plain outlines.
enum GlyphRunAttribute : int32_t { kRunAdvancedAntiAliasing = 0, kRunDrawsOutlines = 1 };

// The points that follow a text-library outline command word: 1 for a move or a line, 2 for a
// quadratic, 3 for a cubic, 0 for any other word (the outline ends there).
int32_t OutlineCommandPoints(int32_t command);

// The display node of one composed line of the text engine: what the node keeps of its own
// beside every display object's fields. Made when the script's text line makes its node, kept
// in the node's optional properties and destroyed with it. Player thread only.
//
// Glyphs of system fonts go to the node's device, which draws them into an offscreen canvas shown
// as a bitmap fill; the others are the node's drawing (outlines). Without a device, or when the
// line asks for it, every glyph is an outline.
class TextSObject final : private DeviceOwner {
public:
    // The node's three-state render option, unset until script or the player chooses.
    static constexpr int32_t kRenderOptionUnset = -1;
    static constexpr double kUnitScalePercent = 100;

    // What the node draws of its line, as the line composed it.
    struct LineGlyphs {
        const SkelvLineProgram* program = nullptr;  // the line's, not owned
        SkelvHostOps* hostOps = nullptr;            // the text library's, for the glyphs' outlines
        uint64_t supportGeneration = 0;             // of the text support the program belongs to
        int32_t deviceCount = 0;                    // glyphs of system fonts
        int32_t embeddedCount = 0;
        bool deviceGlyphsAsOutlines = false;
        // Advanced glyphs through the node's own distance-field renderer; else the text library
        // rasterizes them with its own hinting.
        bool perObjectGlyphRenderer = true;
        int32_t rotation = 0;  // of the whole line, quarter turns
        SRECT bounds;          // of the ink, in the node's twips
    };

    // Makes node the display node of line (the engine's line object, not owned): visible, at
    // unit scale, with empty device bounds and a device of the text fields' platform (none when
    // the player has no text fields). Replaces a record the node had.
    static TextSObject* Attach(SObject* node, void* line);
    // The node's record, or null for a node that is not a text line's.
    static TextSObject* Of(const SObject* node);

    TextSObject(SObject* node, void* line);
    ~TextSObject() override;
    TextSObject(const TextSObject&) = delete;
    TextSObject& operator=(const TextSObject&) = delete;

    void* line() const { return m_line; }
    Device* device() const { return m_device.get(); }
    // The node's bounds on the device at its last drawing; empty until then.
    const SRECT& deviceBounds() const { return m_deviceBounds; }
    void SetDeviceBounds(const SRECT& bounds) { m_deviceBounds = bounds; }
    int32_t renderOption() const { return m_renderOption; }

    // The line's glyphs changed (a new composition); the program must outlive the node's use of it.
    void SetLineGlyphs(const LineGlyphs& glyphs) { m_glyphs = glyphs; }
    const LineGlyphs& lineGlyphs() const { return m_glyphs; }
    // Whether glyphs of system fonts are drawn by the device rather than as outlines.
    bool DeviceDrawsSystemGlyphs() const { return m_device != nullptr && !m_glyphs.deviceGlyphsAsOutlines; }

    // The bounds (twips) of a text line whose device draws glyphs its drawing does not hold: the
    // line's ink with the drawing's. False for any other object.
    static bool DeviceLineBounds(const SObject* object, bool withStrokes, SRECT* out);

    // Draws the line's system-font glyphs through the device into the offscreen canvas and adds
    // the canvas, as a bitmap fill under the state's colour transform, to the raster. False when
    // nothing was added (no such glyphs, off the raster's area, or no canvas to be had).
    bool DrawDeviceText(RRaster* raster, RenderState* state, RFill* clip);
    // Drops the offscreen canvas and what shows it (a purge, or the node's cache freed).
    void ReleaseOffscreen();

    // Whether the rasterizer draws glyphs of the line: the embedded fonts', and the system fonts'
    // when the device does not draw them. Those are then drawn by BuildTextEdges, not from the
    // node's drawing, which hit tests and clips still read.
    bool HasRasterGlyphs() const;
    // Whether the line's program can still be walked: its text support (fonts, host) still stands.
    bool ProgramAlive() const;
    // Builds the edges of those glyphs through the state's matrix and colour transform and adds
    // them to the raster: runs whose element format asks for advanced anti-aliasing through the
    // glyph renderer's fills where it may draw them, the others as outlines. False when nothing
    // was added.
    bool BuildTextEdges(const DisplayRenderer& renderer, RRaster* raster, RenderState* state, RFill* clip);
    // The glyphs the last drawing recorded in the glyph renderer's fills.
    int32_t rendererGlyphs() const { return m_rendererGlyphs; }
    // The first glyph fill of the last drawing, or null.
    const RFill* glyphFill() const { return m_glyphFills.empty() ? nullptr : m_glyphFills.front().get(); }
    // Frees the edges and fills BuildTextEdges made.
    void FreeTextEdges();
    // The offscreen canvas's pixels, or null.
    const SBitmap* offscreen() const { return m_offscreen.get(); }

private:
    int GetVersion() override;
    bool UsesEmbeddedFonts() const override { return false; }
    // The canvas of the size, kept when it already has it; null when none can be had.
    SBitmap* OffscreenOfSize(int32_t width, int32_t height);
    void FreeOffscreenFill();
    bool AddGlyphFills(RRaster* raster, RenderState* state, RFill* clip);

    SObject* m_node;
    void* m_line;
    SRECT m_deviceBounds;
    int32_t m_renderOption = kRenderOptionUnset;
    LineGlyphs m_glyphs;
    // The offscreen canvas (declared before what reads it, so it goes after them), its purgeable
    // entry, and the fill and rectangle that show it.
    std::unique_ptr<SBitmap> m_offscreen;
    std::unique_ptr<TextSObjectCacheEntry> m_cacheEntry;
    std::unique_ptr<RFill> m_offscreenFill;
    REdge* m_offscreenEdges = nullptr;
    // The rasterizer's glyphs of the last drawing.
    REdge* m_textEdges = nullptr;
    std::vector<std::unique_ptr<RFill>> m_textFills;
    // The glyph renderer's fills of the last drawing and the rectangle that carries them; what
    // they name is kept in m_advanced, which outlives them.
    std::unique_ptr<LineAdvancedGlyphs> m_advanced;
    REdge* m_glyphEdges = nullptr;
    std::vector<std::unique_ptr<RFill>> m_glyphFills;
    int32_t m_rendererGlyphs = 0;
    std::unique_ptr<Device> m_device;
};
