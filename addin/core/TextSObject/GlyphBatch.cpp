#include "core/TextSObject/GlyphBatch.h"

#include "core/Skelv_Support/SkelvSupport.h"
#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"

namespace {

constexpr uint32_t kGlyphIdMask = 0xFFFF;
constexpr double kUnitsPerPixel = 2048.0;
constexpr double kOutlineUnits = 1024.0;
constexpr double kItalicShear = 0.2;

bool LibrarySystemFont(const SkelvFont* font) { return SkelvFont_IsSystemFont(font) != 0; }

}  // namespace

GlyphBatch::GlyphBatch(Mode mode, int32_t expected, GlyphRunSink* sink, SystemFontTest isSystemFont,
                       int32_t lineRotation)
    : m_mode(mode), m_sink(sink), m_isSystemFont(isSystemFont != nullptr ? isSystemFont : &LibrarySystemFont),
      m_lineRotation(lineRotation & 3) {
    m_link.batch = this;
    m_link.visitor.Glyph = &OnGlyph;
    m_link.visitor.BeginEmbeddedRun = &OnEmbeddedRunBegin;
    m_link.visitor.EndEmbeddedRun = &OnEmbeddedRunEnd;
    if (expected > kInlineItems) {
        m_heap = std::make_unique<GlyphItem[]>(static_cast<size_t>(expected));
        m_items = m_heap.get();
        m_capacity = expected;
    } else {
        m_items = m_inline;
        m_capacity = kInlineItems;
    }
}

GlyphBatch* GlyphBatch::From(SkelvLineVisitor* v) {
    // The visitor is the first member of the batch's link.
    return reinterpret_cast<VisitorLink*>(v)->batch;
}

void GlyphBatch::Walk(const SkelvLineProgram* program) {
    if (program != nullptr) SkelvLine_Walk(program, &m_link.visitor);
    Flush();
}

bool GlyphBatch::Collects(const SkelvFont* font) const {
    switch (m_mode) {
    case kAllGlyphs: return true;
    case kDeviceGlyphs: return m_isSystemFont(font);
    default: return !m_isSystemFont(font);
    }
}

void GlyphBatch::Flush() {
    if (m_count > 0 && m_sink != nullptr) m_sink->FlushRun(m_run, m_items, m_count);
    m_count = 0;
}

void GlyphBatch::OnGlyph(SkelvLineVisitor* v, SkelvFont* font, int32_t gid, int32_t pointSize, const void* record,
                         int32_t x, int32_t y, int32_t rotation) {
    GlyphBatch* b = From(v);
    const int32_t inForce = b->RotationInForce();
    const GlyphRun run{font, pointSize, record, rotation, inForce};
    if (!b->m_haveRun || !(run == b->m_run)) {
        b->Flush();
        b->m_run = run;
        b->m_haveRun = true;
        b->m_collecting = b->Collects(font);
    }
    if (!b->m_collecting) return;
    // A run longer than the walk announced goes out in parts rather than past the buffer.
    if (b->m_count == b->m_capacity) b->Flush();
    GlyphItem& item = b->m_items[b->m_count++];
    RotateOffset(b->m_originX, b->m_originY, inForce, x, y, &item.x, &item.y);
    item.glyph = static_cast<uint32_t>(gid) & kGlyphIdMask;
}

void GlyphBatch::OnEmbeddedRunBegin(SkelvLineVisitor* v, int32_t, int32_t x, int32_t y, int32_t rotation, int32_t,
                                    int32_t) {
    GlyphBatch* b = From(v);
    b->Flush();
    const int32_t inForce = b->RotationInForce();
    b->m_saved.push_back(Saved{b->m_originX, b->m_originY, SkelvRotation_Add(inForce, rotation)});
    int32_t nx = 0, ny = 0;
    RotateOffset(b->m_originX, b->m_originY, inForce, x, y, &nx, &ny);
    b->m_originX = nx;
    b->m_originY = ny;
}

void GlyphBatch::OnEmbeddedRunEnd(SkelvLineVisitor* v) {
    GlyphBatch* b = From(v);
    if (b->m_saved.empty()) return;  // no run is open
    b->Flush();
    b->m_originX = b->m_saved.back().x;
    b->m_originY = b->m_saved.back().y;
    b->m_saved.pop_back();
}

bool GlyphOutlineMatrix(int32_t size, int32_t rotation, bool syntheticItalic, double matrix[4]) {
    const double s = size / kUnitsPerPixel;
    const double shear = syntheticItalic ? kItalicShear * s : 0;
    double m[4];
    switch (rotation) {
    case 0: m[0] = s, m[1] = 0, m[2] = -shear, m[3] = s; break;
    case 1: m[0] = 0, m[1] = -s, m[2] = s, m[3] = shear; break;
    case 2: m[0] = -s, m[1] = 0, m[2] = shear, m[3] = -s; break;
    case 3: m[0] = 0, m[1] = s, m[2] = -s, m[3] = -shear; break;
    default: return false;
    }
    for (int i = 0; i < 4; ++i) matrix[i] = m[i] / kOutlineUnits;
    return true;
}
