#include "platform/osx/device/MacDevice.h"

#include "core/device/DeviceFontList.h"
#include "platform/osx/device/MacFonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kTwipsPerPixel = 20;
constexpr double kUnitsPer26Dot6 = 64.0;
constexpr double kFixed16Dot16 = 65536.0;
// Glyph runs larger than this on the canvas (pixels) are not drawn.
constexpr double kMaxGlyphRunSize = 65536.0;
// A glyph origin farther than this off the canvas (pixels) cannot reach into it.
constexpr double kMaxGlyphOffset = 1 << 24;

}  // namespace

void MacDevice::InstallFontLister() { SetDeviceFontLister(&MacDevice::ListFontNames); }

MacDevice::MacDevice(DeviceOwner* owner) : Device(owner) { FT_Init_FreeType(&m_library); }

MacDevice::~MacDevice() {
    for (auto& [file, face] : m_faces)
        if (face != nullptr) FT_Done_Face(face);
    if (m_library != nullptr) FT_Done_FreeType(m_library);
}

std::unique_ptr<Device> MacDevice::Make(DeviceOwner* owner) { return std::make_unique<MacDevice>(owner); }

int MacDevice::ScaleDiv(int value, int divisor) {
    if (divisor == 0) return 0;
    return static_cast<int>(std::lround(static_cast<double>(value) / divisor));
}

std::string MacDevice::FindFontFile(const std::string& face, bool bold, bool italic, int* index) {
    const char* generic = FontconfigGenericFamily(face.c_str());
    DeviceFontStyle style;
    style.bold = bold;
    style.italic = italic;
    const DeviceFont font = MatchDeviceFontFamily(generic != nullptr ? generic : face, style);
    *index = font.index;
    return font.file;
}

std::vector<std::string> MacDevice::ListFontNames() { return EnumerateDeviceFonts(); }

FT_FaceRec_* MacDevice::Face(const std::string& file, int index) {
    std::string key = file + "#" + std::to_string(index);
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second;
    FT_Face face = nullptr;
    if (m_library == nullptr || FT_New_Face(m_library, file.c_str(), index, &face) != 0) face = nullptr;
    m_faces[key] = face;
    return face;
}

void MacDevice::PlatformSelectFont(CharFormat& format, int version) {
    const ZorvelString& name = version >= 6 ? format.font->utf8Name() : format.font->legacyName();
    bool bold = (format.styleFlags & CharFormat::kBold) != 0, italic = (format.styleFlags & CharFormat::kItalic) != 0;
    std::string key = std::string(name.c_str()) + (bold ? "\x01b" : "\x01") + (italic ? "i" : "");
    auto found = m_files.find(key);
    if (found == m_files.end()) {
        // The list's first installed entry, else its last as fontconfig substitutes it; an entry
        // that is no text takes the default name's font.
        DeviceFont font;
        if (!FindDeviceFont(name.c_str(), version, &font)) FindDeviceFont(nullptr, version, &font);
        int fileIndex = 0;
        std::string file =
            FindFontFile(font.family.empty() ? std::string(name.c_str()) : font.family, bold, italic, &fileIndex);
        found = m_files.emplace(key, std::make_pair(file, fileIndex)).first;
    }
    m_file = found->second.first;
    int index = found->second.second;
    m_face = m_file.empty() ? nullptr : Face(m_file, index);
    int height = format.height < 0 ? -format.height : format.height;
    m_pixelSize = std::max(1, (height + kTwipsPerPixel / 2) / kTwipsPerPixel);
    m_letterSpacing = format.letterSpacing;
    m_kerning = (format.styleFlags & CharFormat::kKerning) != 0;
    m_fontName = name.c_str();
    m_formatHeight = format.height;
    if (m_face != nullptr) FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(m_pixelSize));
}

namespace {

// Walks UTF-16 text glyph by glyph, surrogate pairs as one character: visit gets the kerning
// before the glyph in pixels (0 without kerning) and whether the glyph loaded with flags.
template <class Visit>
void WalkGlyphs(FT_Face face, bool kerningOn, const uint16_t* chars, int count, FT_Int32 flags, Visit visit) {
    FT_UInt previous = 0;
    bool kerning = kerningOn && FT_HAS_KERNING(face);
    for (int i = 0; i < count; ++i) {
        uint32_t code = chars[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (chars[i + 1] - 0xDC00u);
            ++i;
        }
        FT_UInt glyph = FT_Get_Char_Index(face, code);
        double kerningPixels = 0;
        if (kerning && previous != 0 && glyph != 0) {
            FT_Vector delta;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNFITTED, &delta) == 0)
                kerningPixels = delta.x / kUnitsPer26Dot6;
        }
        visit(kerningPixels, FT_Load_Glyph(face, glyph, flags) == 0);
        previous = glyph;
    }
}

}  // namespace

std::vector<MacDevice::PlacedGlyph> MacDevice::PlaceGlyphs(FT_FaceRec_* face, bool kerning, const uint16_t* chars,
                                                           int count, double spacing) {
    std::vector<PlacedGlyph> out;
    if (face == nullptr || chars == nullptr || count <= 0) return out;
    double pen = 0;
    WalkGlyphs(face, kerning, chars, count, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP,
               [&](double kerningPixels, bool loaded) {
                   pen += kerningPixels;
                   if (loaded) {
                       out.push_back({face->glyph->glyph_index, pen});
                       pen += face->glyph->linearHoriAdvance / 65536.0;
                   }
                   pen += spacing;
               });
    return out;
}

double MacDevice::PlatformMeasureText(const uint16_t* chars, int count) {
    if (m_face == nullptr) return 0;
    double width = 0;
    WalkGlyphs(m_face, m_kerning, chars, count, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP,
               [&](double kerningPixels, bool loaded) {
                   width += kerningPixels * kTwipsPerPixel;
                   if (loaded) width += m_face->glyph->linearHoriAdvance / 65536.0 * kTwipsPerPixel;
                   width += m_letterSpacing;
               });
    return width;
}

void MacDevice::PlatformGetFontMetrics(int* ascent, int* descent, int* middle) {
    if (m_face == nullptr) {
        *ascent = *descent = *middle = 0;
        return;
    }
    double scale = static_cast<double>(m_pixelSize) * kTwipsPerPixel / m_face->units_per_EM;
    // The generic fonts' ascent as older players lined their text up.
    *ascent = AdjustGenericAscent(m_fontName.c_str(), m_formatHeight,
                                  static_cast<int>(std::lround(m_face->ascender * scale)));
    *descent = static_cast<int>(std::lround(-m_face->descender * scale));
    *middle = (*ascent + *descent) / 2;
}

void MacDevice::Blend(int px, int py, uint32_t color, unsigned coverage) {
    auto* canvas = static_cast<MacDeviceCanvas*>(targetCanvas());
    if (canvas == nullptr) return;
    const int x = px * kTwipsPerPixel, y = py * kTwipsPerPixel;
    if (!ClipMeets(x, y, x + kTwipsPerPixel, y + kTwipsPerPixel)) return;
    BlendPixel(*canvas, px - canvas->originX, py - canvas->originY, color, coverage);
}

void MacDevice::BlendPixel(MacDeviceCanvas& canvas, int px, int py, uint32_t color, unsigned coverage) {
    if (px < 0 || py < 0 || px >= canvas.width || py >= canvas.height || coverage == 0) return;
    uint32_t& d = canvas.pixels[static_cast<size_t>(py) * static_cast<size_t>(canvas.stride) + static_cast<size_t>(px)];
    unsigned alpha = ((color >> 24) * coverage + 127) / 255;
    unsigned inverse = 255 - alpha;
    auto channel = [&](int shift) {
        unsigned source = ((color >> shift) & 0xFF) * alpha;
        unsigned dest = ((d >> shift) & 0xFF) * inverse;
        return ((source + dest + 127) / 255) << shift;
    };
    uint32_t a = (alpha * 255 + ((d >> 24) & 0xFF) * inverse + 127) / 255;
    d = a << 24 | channel(16) | channel(8) | channel(0);
}

void MacDevice::PlatformFillRect(int xmin, int ymin, int xmax, int ymax, uint32_t color) {
    int x0 = (std::min(xmin, xmax) + kTwipsPerPixel / 2) / kTwipsPerPixel;
    int x1 = (std::max(xmin, xmax) + kTwipsPerPixel / 2) / kTwipsPerPixel;
    int y0 = (std::min(ymin, ymax) + kTwipsPerPixel / 2) / kTwipsPerPixel;
    int y1 = (std::max(ymin, ymax) + kTwipsPerPixel / 2) / kTwipsPerPixel;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) Blend(x, y, color, 255);
}

void MacDevice::DrawLine(int x1, int y1, int x2, int y2, uint32_t color) {
    if (x1 != x2 && y1 != y2) return;
    int px1 = x1 / kTwipsPerPixel, px2 = x2 / kTwipsPerPixel, py1 = y1 / kTwipsPerPixel, py2 = y2 / kTwipsPerPixel;
    for (int y = std::min(py1, py2); y <= std::max(py1, py2); ++y)
        for (int x = std::min(px1, px2); x <= std::max(px1, px2); ++x) Blend(x, y, color, 255);
}

void MacDevice::PlatformDrawText(const uint16_t* chars, int count, uint32_t color, int x, int y) {
    if (m_face == nullptr) return;
    // Glyphs stand on whole pixels; the pen advances by the unhinted widths that measuring uses.
    double pen = static_cast<double>(x) / kTwipsPerPixel;
    int baseline = static_cast<int>(std::lround(static_cast<double>(y) / kTwipsPerPixel));
    WalkGlyphs(m_face, m_kerning, chars, count, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER,
               [&](double kerningPixels, bool loaded) {
                   pen += kerningPixels;
                   if (loaded) {
                       const FT_Bitmap& bitmap = m_face->glyph->bitmap;
                       int left = static_cast<int>(std::lround(pen)) + m_face->glyph->bitmap_left;
                       int top = baseline - m_face->glyph->bitmap_top;
                       for (unsigned row = 0; row < bitmap.rows; ++row)
                           for (unsigned column = 0; column < bitmap.width; ++column)
                               Blend(left + static_cast<int>(column), top + static_cast<int>(row), color,
                                     bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column]);
                       pen += m_face->glyph->linearHoriAdvance / 65536.0;
                   }
                   pen += static_cast<double>(m_letterSpacing) / kTwipsPerPixel;
               });
}

namespace {

// The spans FreeType's rasterizer gives for one glyph, blended into the canvas.
struct GlyphSpans {
    MacDevice* device;
    uint32_t color;
    void (*blend)(MacDevice* device, int x, int y, uint32_t color, unsigned coverage);
};

}  // namespace

void MacDevice::DrawGlyphRun(const DeviceGlyphRun& run, const DeviceGlyph* glyphs, int count) {
    auto* canvas = static_cast<MacDeviceCanvas*>(targetCanvas());
    if (canvas == nullptr || run.platformFont == nullptr || glyphs == nullptr || count <= 0) return;
    if (!(run.size > 0 && run.size <= kMaxGlyphRunSize)) return;
    const auto* pattern = static_cast<const FcPattern*>(run.platformFont);
    FcChar8* path = nullptr;
    int index = 0;
    if (FcPatternGetString(pattern, FC_FILE, 0, &path) != FcResultMatch || path == nullptr) return;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    FT_Face face = Face(reinterpret_cast<const char*>(path), index);
    if (face == nullptr) return;
    // A glyph larger on the canvas than this many pixels covers more than any screen: its
    // coordinates would leave the rasterizer's range.
    double largest = 0;
    for (const double m : {run.a, run.b, run.c, run.d}) {
        if (!std::isfinite(m)) return;
        largest = std::max(largest, std::abs(m));
    }
    if (run.size * largest > kMaxGlyphRunSize) return;
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(run.size * kUnitsPer26Dot6)), 72, 72) != 0)
        return;
    // FreeType's y runs up: the canvas's rows are its negative y.
    FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(run.a * kFixed16Dot16)),
                     static_cast<FT_Fixed>(std::lround(run.c * kFixed16Dot16)),
                     static_cast<FT_Fixed>(std::lround(-run.b * kFixed16Dot16)),
                     static_cast<FT_Fixed>(std::lround(-run.d * kFixed16Dot16))};
    FT_Set_Transform(face, &matrix, nullptr);
    GlyphSpans spans{this, run.color, [](MacDevice* device, int x, int y, uint32_t color, unsigned coverage) {
                         auto* target = static_cast<MacDeviceCanvas*>(device->targetCanvas());
                         device->Blend(x + target->originX, y + target->originY, color, coverage);
                     }};
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = [](int y, int n, const FT_Span* span, void* user) {
        auto* s = static_cast<GlyphSpans*>(user);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < span[i].len; ++k)
                s->blend(s->device, span[i].x + k, -y - 1, s->color, span[i].coverage);
    };
    params.user = &spans;
    params.clip_box = FT_BBox{0, -canvas->height, canvas->width, 0};
    for (int i = 0; i < count; ++i) {
        const DeviceGlyph& g = glyphs[i];
        if (!(std::abs(g.x) < kMaxGlyphOffset && std::abs(g.y) < kMaxGlyphOffset)) continue;
        if (FT_Load_Glyph(face, g.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
        FT_Outline_Translate(&face->glyph->outline, static_cast<FT_Pos>(std::lround(g.x * kUnitsPer26Dot6)),
                             static_cast<FT_Pos>(std::lround(-g.y * kUnitsPer26Dot6)));
        FT_Outline_Render(m_library, &face->glyph->outline, &params);
    }
    FT_Set_Transform(face, nullptr, nullptr);
    // The face may be the selected format's: measuring goes on at its size.
    if (face == m_face) FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(m_pixelSize));
}
