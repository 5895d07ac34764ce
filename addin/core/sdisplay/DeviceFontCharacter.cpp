#include "core/sdisplay/DeviceFontCharacter.h"

#include <optional>

#include "core/CorePlayer/CorePlayer.h"
#include "core/TMutex.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/ShapeEdgeCollector.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvScaler.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kOutlinePixelsPerEm = 1024;
constexpr int32_t kFixedOne = 0x10000;
constexpr int32_t kRenderMode = 2;
constexpr int32_t kRenderFlags = 1;
constexpr int32_t kOutlineMode = 1;
constexpr int32_t kTwipsPerPixel = 20;

// 16.16 pixels to twips, rounded.
int32_t ToTwips(int32_t v) { return static_cast<int32_t>(((int64_t{v} >> 8) * kTwipsPerPixel + 128) >> 8); }

int32_t ToFixed(double v) {
    const double f = v * kFixedOne;
    if (!(f == f)) return 0;
    if (f >= 2147483647.0) return 2147483647;
    if (f <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(f);
}

}  // namespace

struct DeviceFontCharacter::GlyphBuffer {
    SkelvGlyphBitmap bitmap{};
};

DeviceFontCharacter::DeviceFontCharacter(SkelvHostOps* ops, const uint8_t* bytes, size_t length)
    : m_ops(ops), m_bytes(bytes), m_length(length) {}

DeviceFontCharacter::~DeviceFontCharacter() {
    if (m_glyph != nullptr && m_glyph->bitmap.pixels != nullptr) m_ops->Free(m_ops, m_glyph->bitmap.pixels);
    delete m_glyph;
    if (m_ownsWords && m_words != nullptr) m_ops->Free(m_ops, m_words);
    if (m_scaler != nullptr) SkelvScaler_Destroy(m_scaler);
    if (m_font != nullptr) SkelvFont_Destroy(m_font);
    if (m_stream != nullptr) m_stream->Destroy(m_stream);
}

uint32_t DeviceFontCharacter::KeyOf(const void* font) {
    uint64_t p = reinterpret_cast<uintptr_t>(font);
    uint64_t h = ~p + (p << 18);
    h ^= h >> 31;
    h *= 21;
    h ^= h >> 11;
    h *= 65;
    h ^= h >> 22;
    return static_cast<uint32_t>(h) & kKeyMask;
}

DeviceFontCharacter* DeviceFontCharacter::Of(const SCharacter* character, SkelvHostOps* ops) {
    if (character == nullptr || character->type != SCharacter::kTextEngineFont || ops == nullptr) return nullptr;
    if (character->deviceFont == nullptr) {
        const size_t length = character->dataLength > 0 ? static_cast<size_t>(character->dataLength) : 0;
        character->deviceFont = std::make_shared<DeviceFontCharacter>(ops, character->data, length);
    }
    return character->deviceFont.get();
}

SkelvFont* DeviceFontCharacter::GetFont() {
    if (m_font != nullptr || m_failed) return m_font;
    if (m_ops == nullptr || m_bytes == nullptr || m_length == 0) {
        m_failed = true;
        return nullptr;
    }
    SkelvError error = 0;
    uint32_t faces = 0;
    m_stream = SkelvMemoryStream_Create(m_ops, &error, m_bytes, m_length, 0, &faces);
    if (m_stream != nullptr && error == 0) m_font = SkelvFont_Create(m_ops, &error, m_stream, 0);
    if (m_font == nullptr || error != 0) {
        if (m_font != nullptr) SkelvFont_Destroy(m_font);
        m_font = nullptr;
        m_failed = true;
    }
    if (m_font != nullptr) m_key = KeyOf(m_font);
    return m_font;
}

uint16_t DeviceFontCharacter::GetGlyphIndex(uint32_t code) {
    SkelvFont* font = GetFont();
    if (font == nullptr) return kNoGlyph;
    SkelvError error = 0;
    const uint32_t glyph = SkelvFont_GetGlyph(&error, font, code);
    if (error != 0 || glyph == 0 || glyph > 0xFFFE) return kNoGlyph;
    return static_cast<uint16_t>(glyph);
}

bool DeviceFontCharacter::EnsureScaler() {
    if (m_scaler != nullptr) return true;
    SkelvFont* font = GetFont();
    if (font == nullptr) return false;
    SkelvError error = 0;
    m_scaler = SkelvScaler_Create(m_ops, &error, font, m_ops, kRenderMode, kRenderFlags);
    if (m_scaler != nullptr && error == 0) SkelvScaler_SetOutlineMode(m_scaler, &error, kOutlineMode);
    if (m_scaler == nullptr || error != 0) {
        if (m_scaler != nullptr) SkelvScaler_Destroy(m_scaler);
        m_scaler = nullptr;
        return false;
    }
    return true;
}

bool DeviceFontCharacter::OpenGlyphOutline(uint16_t glyph, const GeomMatrix& matrix) {
    m_cursor = m_end = nullptr;
    if (!EnsureScaler()) return false;
    // The library's y axis points up: b and d change sign; no translation.
    SkelvTransform t{
        ToFixed(matrix.GetA()), -ToFixed(matrix.GetB()), ToFixed(matrix.GetC()), -ToFixed(matrix.GetD()), 0, 0};
    if (m_ownsWords && m_words != nullptr) m_ops->Free(m_ops, m_words);
    m_words = nullptr;
    SkelvGlyphOutline outline{};
    SkelvError error = 0;
    SkelvScaler_GetOutline(m_scaler, &error, glyph, &t, &outline);
    m_words = outline.words;
    m_ownsWords = true;
    if (error != 0 || outline.wordCount < 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    m_cursor = m_words;
    m_end = m_words != nullptr ? m_words + outline.wordCount : nullptr;
    return true;
}

void DeviceFontCharacter::SetOutlineWords(const int32_t* words, int32_t count) {
    if (m_ownsWords && m_words != nullptr) m_ops->Free(m_ops, m_words);
    m_words = nullptr;
    m_ownsWords = false;
    m_cursor = words;
    m_end = words != nullptr && count > 0 ? words + count : words;
}

bool DeviceFontCharacter::ReadPoint(const GeomMatrix* matrix, SPOINT* out) {
    SPOINT p{ToTwips(m_cursor[0]), ToTwips(m_cursor[1])};
    m_cursor += 2;
    if (matrix != nullptr) {
        GeomMatrix::TransformPoint(*matrix, p, out);
    } else {
        *out = p;
    }
    return true;
}

int32_t DeviceFontCharacter::NextOutlineSegment(const GeomMatrix* matrix, QuadCurve* curve) {
    if (m_cursor == nullptr || m_cursor >= m_end) return kEnd;
    const int32_t command = *m_cursor;
    const ptrdiff_t left = m_end - m_cursor;
    auto need = [&](ptrdiff_t words) {
        if (left >= words) return true;
        // A command cut short ends the outline.
        ZORVEL_ASSERT_FAILED();
        m_cursor = m_end;
        return false;
    };
    switch (command) {
    case kSkelvMove:
        if (!need(3)) return kEnd;
        ++m_cursor;
        ReadPoint(matrix, &m_current);
        curve->anchor2 = m_current;
        return kMove;
    case kSkelvLine: {
        if (!need(3)) return kEnd;
        ++m_cursor;
        SPOINT to;
        ReadPoint(matrix, &to);
        QuadCurve::SetLine(curve, m_current, to);
        m_current = to;
        return kSegment;
    }
    case kSkelvQuadratic: {
        if (!need(5)) return kEnd;
        ++m_cursor;
        SPOINT control, to;
        ReadPoint(matrix, &control);
        ReadPoint(matrix, &to);
        QuadCurve::Set(curve, m_current, control, to);
        m_current = to;
        return kSegment;
    }
    default:
        ZORVEL_ASSERT_FAILED();
        m_cursor = m_end;
        return kEnd;
    }
}

bool DeviceFontCharacter::AddGlyphEdges(CorePlayer* player, DisplayList* display, RFill* fill, uint16_t glyph,
                                        const GeomMatrix& matrix, REdge** edges) {
    std::optional<TMutexLocker> lock;
    if (player != nullptr) lock.emplace(player->TextEngineLock());
    GeomMatrix scale;
    GeomMatrix::SetScaleFixed(kOutlinePixelsPerEm * kFixedOne, kOutlinePixelsPerEm * kFixedOne, &scale);
    if (!OpenGlyphOutline(glyph, scale)) return false;
    ShapeEdgeCollector collector;
    collector.Init(player, display, edges);
    collector.SetFills(nullptr, fill);
    QuadCurve curve;
    bool any = false;
    for (int32_t s = NextOutlineSegment(&matrix, &curve); s != kEnd; s = NextOutlineSegment(&matrix, &curve)) {
        if (s != kSegment) continue;
        collector.AddCurve(curve);
        any = true;
    }
    return any;
}

bool DeviceFontCharacter::RenderGlyphForCache(uint16_t glyph, const GeomMatrix& matrix, int32_t flags,
                                              int32_t hintMode) {
    if (!EnsureScaler()) return false;
    if (m_glyph == nullptr) m_glyph = new GlyphBuffer;
    SkelvTransform t{ToFixed(matrix.GetA()),  -ToFixed(matrix.GetB()), ToFixed(matrix.GetC()),
                     -ToFixed(matrix.GetD()), ToFixed(matrix.tx),      ToFixed(matrix.ty)};
    SkelvError error = 0;
    SkelvScaler_SetRenderMode(m_scaler, &error, hintMode + 1);
    SkelvScaler_SetRenderFlags(m_scaler, &error, flags | 2);
    if (error == 0) SkelvScaler_RenderGlyph(m_scaler, &error, glyph, &t, &m_glyph->bitmap);
    SkelvError reset = 0;
    SkelvScaler_SetRenderFlags(m_scaler, &reset, kRenderFlags);
    return error == 0;
}

const SkelvGlyphBitmap* DeviceFontCharacter::LastGlyph() const {
    return m_glyph != nullptr ? &m_glyph->bitmap : nullptr;
}
