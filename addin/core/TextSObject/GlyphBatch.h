#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modules/text/SkelvLineWalk.h"

struct SkelvFont;

// One glyph of a batch: its position in the text library's 1/2048 units and its glyph id.
struct GlyphItem {
    int32_t x;
    int32_t y;
    uint32_t glyph;  // the id in the low 16 bits
};

// The run the glyphs of one flush share.
struct GlyphRun {
    SkelvFont* font = nullptr;
    int32_t size = 0;                    // 1/2048 pixels
    const void* renderRecord = nullptr;  // colour and run attributes, the library's record
    int32_t rotation = 0;                // the run's quarter turns
    int32_t rotationInForce = 0;         // of the embedded runs around it
    bool operator==(const GlyphRun&) const = default;
};

// Where the glyphs of a walk go, a run at a time.
class GlyphRunSink {
public:
    virtual ~GlyphRunSink() = default;
    virtual void FlushRun(const GlyphRun& run, const GlyphItem* items, int32_t count) = 0;
};

// The glyphs of one walk of a composed line, collected run by run: device glyphs for the device
// (mode 0), the others for the rasterizer (mode 1), or all of them for the rasterizer (mode 2).
// Positions are the pen origin plus the glyph's offset turned by the embedded runs around it.
class GlyphBatch {
public:
    enum Mode { kDeviceGlyphs = 0, kEmbeddedGlyphs = 1, kAllGlyphs = 2 };
    static constexpr int32_t kInlineItems = 50;
    using SystemFontTest = bool (*)(const SkelvFont* font);

    // expected: the glyphs the walk is expected to give; more than the inline items get a heap
    // buffer of exactly that many. isSystemFont: null asks the text library. lineRotation: the
    // quarter turns of the whole line, in force around every run.
    GlyphBatch(Mode mode, int32_t expected, GlyphRunSink* sink, SystemFontTest isSystemFont = nullptr,
               int32_t lineRotation = 0);
    GlyphBatch(const GlyphBatch&) = delete;
    GlyphBatch& operator=(const GlyphBatch&) = delete;

    // Walks the line into the sink, with a final flush.
    void Walk(const SkelvLineProgram* program);
    // The visitor a walk calls; Finish flushes what is pending.
    SkelvLineVisitor* visitor() { return &m_link.visitor; }
    void Finish() { Flush(); }

    int32_t capacity() const { return m_capacity; }
    bool usesInlineItems() const { return m_items == m_inline; }

private:
    static void OnGlyph(SkelvLineVisitor* v, SkelvFont* font, int32_t gid, int32_t pointSize, const void* record,
                        int32_t x, int32_t y, int32_t rotation);
    static void OnEmbeddedRunBegin(SkelvLineVisitor* v, int32_t reserved, int32_t x, int32_t y, int32_t rotation,
                                   int32_t ascent, int32_t descent);
    static void OnEmbeddedRunEnd(SkelvLineVisitor* v);
    static GlyphBatch* From(SkelvLineVisitor* v);
    int32_t RotationInForce() const { return m_saved.empty() ? m_lineRotation : m_saved.back().rotation; }
    bool Collects(const SkelvFont* font) const;
    void Flush();

    struct VisitorLink {
        SkelvLineVisitor visitor;  // first: the callbacks find the batch through it
        GlyphBatch* batch;
    };
    VisitorLink m_link{};
    Mode m_mode;
    GlyphRunSink* m_sink;
    SystemFontTest m_isSystemFont;
    int32_t m_lineRotation;
    GlyphRun m_run;
    bool m_haveRun = false;
    bool m_collecting = false;
    int32_t m_originX = 0, m_originY = 0;
    struct Saved {
        int32_t x, y, rotation;
    };
    std::vector<Saved> m_saved;  // one per open embedded run
    GlyphItem m_inline[kInlineItems];
    std::unique_ptr<GlyphItem[]> m_heap;
    GlyphItem* m_items;
    int32_t m_capacity;
    int32_t m_count = 0;
};

// The matrix (a, b, c, d) that maps a glyph's outline, in 1/1024 of the size, into twips for a
// run: size in 1/2048 pixels, rotation in quarter turns, a synthetic italic's shear of a fifth of
// the size. False for a rotation outside 0-3 (the matrix is left alone).
bool GlyphOutlineMatrix(int32_t size, int32_t rotation, bool syntheticItalic, double matrix[4]);
