#include "platform/osx/device/MacTextDevice.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/UTFConversion.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int kTwipsPerPixel = 20;
// From this content version a zero size is 1 and letter spacing applies.
constexpr int kSpacingVersion = 8;
// Device text taller than this (pixels) is not drawn: its glyph bitmaps would outgrow any canvas.
constexpr int32_t kMaxDeviceTextPixels = 4096;

// From this content version run characters are UTF-16; before it they carry legacy bytes.
constexpr int kUnicodeVersion = 6;
// The format's style bit that marks legacy text as Shift-JIS.
constexpr uint32_t kShiftJISStyle = 1u << 6;
constexpr unsigned kFirstHighByte = 128;

// Legacy text's bytes 128 to 255 to the Mac character set (a permutation of 128 to 255).
constexpr uint8_t kHighByteTable[128] = {
    222, 223, 226, 196, 227, 201, 160, 224, 246, 228, 186, 220, 206, 173, 179, 178, 176, 212, 213, 210, 211, 165,
    248, 209, 247, 170, 249, 221, 207, 240, 218, 217, 202, 193, 162, 163, 219, 180, 245, 164, 172, 169, 187, 199,
    194, 208, 168, 195, 161, 177, 250, 254, 171, 181, 166, 225, 252, 255, 188, 200, 197, 253, 251, 192, 203, 231,
    229, 204, 128, 129, 174, 130, 233, 131, 230, 232, 237, 234, 235, 236, 198, 132, 241, 238, 239, 205, 133, 215,
    175, 244, 242, 243, 134, 183, 184, 167, 136, 135, 137, 139, 138, 140, 190, 141, 143, 142, 144, 145, 147, 146,
    148, 149, 182, 150, 152, 151, 153, 155, 154, 214, 191, 157, 156, 158, 159, 189, 185, 216};

// The style byte's bit of a measurement that kerning changed.
constexpr uint8_t kKerningKeyBit = 1u << 2;
// The assertion lines of drawing text and of asking the height with no format selected.
constexpr int kDrawTextWithoutFormat = 1320;
constexpr int kHeightWithoutFormat = 1012;

std::atomic<int> g_fontWalks{0};
std::atomic<bool (*)()> g_isDbcsSystem{nullptr};

void SetSource(_cairo* cr, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
}

double Pixels(int twips) { return static_cast<double>(twips) / kTwipsPerPixel; }

// The line's two ends in pixels of a y-down space (whole pixels at their top left corners).
struct Segment {
    double x1, y1, x2, y2;
};

Segment LineSegment(int x1, int y1, int x2, int y2, int lineWidth) {
    if (x1 == x2) return {x1 + 0.5, static_cast<double>(std::min(y1, y2)), x1 + 0.5, std::max(y1, y2) + 1.0};
    if (y1 == y2) {
        const double y = y1 + ((lineWidth & 1) != 0 ? 0.5 : 0.0);
        return {static_cast<double>(std::min(x1, x2)), y, std::max(x1, x2) + 1.0, y};
    }
    return {x1 + 0.5, y1 + 0.5, x2 + 0.5, y2 + 0.5};
}

}  // namespace

MacTextDevice::MacTextDevice(DeviceOwner* owner, CorePlayer* player) : MacDevice(owner), m_player(player) {}

std::unique_ptr<Device> MacTextDevice::Make(DeviceOwner* owner) {
    return std::make_unique<MacTextDevice>(owner, nullptr);
}

std::unique_ptr<MacTextDevice> CreateTextDevice(CorePlayer* player) {
    return std::make_unique<MacTextDevice>(nullptr, player);
}

int MacTextDevice::FontWalks() { return g_fontWalks.load(); }

void MacTextDevice::SetDbcsSystemQuery(bool (*isDbcs)()) { g_isDbcsSystem.store(isDbcs); }

std::u16string MacTextDevice::RunCharacters(const uint16_t* chars, int count) const {
    if (chars == nullptr || count <= 0) return {};
    if (m_version >= kUnicodeVersion) return std::u16string(chars, chars + count);
    // A unit holds one legacy byte, or a double-byte character's lead and trail bytes.
    std::string bytes;
    bytes.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        const uint16_t unit = chars[i];
        if (unit > 0xFF) bytes.push_back(static_cast<char>(unit >> 8));
        if ((unit & 0xFF) != 0) bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    int kind = kEncodingShiftJIS;
    if (!m_legacyShiftJIS) {
        bool (*isDbcs)() = g_isDbcsSystem.load();
        kind = kEncodingSystem;
        if (isDbcs == nullptr || !isDbcs()) {
            for (char& c : bytes) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= kFirstHighByte) c = static_cast<char>(kHighByteTable[byte - kFirstHighByte]);
            }
            // The mapped bytes are of the Mac character set, whatever the locale calls its own
            // (a UTF-8 locale would reject them and the text would vanish).
            kind = kEncodingLatin;
        }
    }
    uint32_t length = 0;
    char16_t* converted = ConvertPlatformToUTF16(bytes.c_str(), kind, false, &length);
    if (converted == nullptr) return {};
    std::u16string out(converted, converted + length);
    std::free(converted);
    return out;
}

double MacTextDevice::PlatformMeasureText(const uint16_t* chars, int count) {
    const std::u16string text = RunCharacters(chars, count);
    if (text.empty()) return 0;
    const auto* units = reinterpret_cast<const uint16_t*>(text.data());
    const int length = static_cast<int>(text.size());
    FT_Face face = selectedFace();
    if (m_measureCache == nullptr || face == nullptr) return MacDevice::PlatformMeasureText(units, length);
    // The cache keeps widths without letter spacing, which is added after every character (a
    // surrogate pair once). The face's pixel size is what the width depends on, and kerning
    // changes it: both go into the key beside the style bits.
    int characters = 0;
    for (int i = 0; i < length; ++i) {
        if (text[static_cast<size_t>(i)] >= 0xD800 && text[static_cast<size_t>(i)] <= 0xDBFF && i + 1 < length &&
            text[static_cast<size_t>(i) + 1] >= 0xDC00 && text[static_cast<size_t>(i) + 1] <= 0xDFFF)
            ++i;
        ++characters;
    }
    const double spacing = static_cast<double>(letterSpacing()) * characters;
    const auto font =
        static_cast<uint64_t>(std::hash<std::string>{}(selectedFile() + "#" + std::to_string(face->face_index)));
    const auto size = static_cast<uint16_t>(std::clamp(pixelSize(), 0, 0xFFFF));
    const auto style = static_cast<uint8_t>(m_fontStyle | (UseKerning() ? kKerningKeyBit : 0));
    const uint32_t key = m_measureCache->Key(text, font, size, style);
    float width = 0, height = 0;
    if (m_measureCache->Find(key, &width, &height)) return width + spacing;
    const int kept = letterSpacing();
    SetLetterSpacing(0);
    width = static_cast<float>(MacDevice::PlatformMeasureText(units, length));
    SetLetterSpacing(kept);
    height = static_cast<float>(face->size != nullptr ? face->size->metrics.height / 64.0 * kTwipsPerPixel : 0);
    m_measureCache->Keep(key, width, height);
    return width + spacing;
}

void MacTextDevice::PlatformSelectFont(CharFormat& format, int version) {
    MacDevice::PlatformSelectFont(format, version);
    m_metricsValid = false;
    const int height = format.height;
    int size = height < 0 ? -height : height / 10;
    if (size == 0 && version >= kSpacingVersion) size = 1;
    m_fontSize = size;
    m_fontStyle = static_cast<int>(format.styleFlags & (CharFormat::kBold | CharFormat::kItalic));
    m_version = version;
    m_legacyShiftJIS = (format.styleFlags & kShiftJISStyle) != 0;
    // Older content has no letter spacing.
    if (version < kSpacingVersion) SetLetterSpacing(0);
}

void MacTextDevice::PlatformGetFontMetrics(int* ascent, int* descent, int* middle) {
    // The first query of the process walks the installed fonts once, so that later name lookups
    // find fontconfig's lists made.
    static std::once_flag warmed;
    std::call_once(warmed, [] {
        (void)EnumerateDeviceFonts();
        ++g_fontWalks;
    });
    if (!m_metricsValid) {
        MacDevice::PlatformGetFontMetrics(&m_ascent, &m_descent, &m_midHeight);
        // Without a font nothing is kept.
        m_metricsValid = selectedFace() != nullptr;
    }
    *ascent = m_ascent;
    *descent = m_descent;
    *middle = m_midHeight;
}

void MacTextDevice::BeginDraw(_cairo* context) {
    if (context == nullptr || m_context != nullptr) return;
    m_context = context;
    cairo_save(m_context);
}

void MacTextDevice::EndDraw() {
    if (m_context == nullptr) return;
    cairo_restore(m_context);
    m_context = nullptr;
}

void MacTextDevice::FillPixels(double x0, double y0, double x1, double y1, uint32_t color) {
    const int px0 = static_cast<int>(std::floor(x0)), px1 = static_cast<int>(std::ceil(x1));
    const int py0 = static_cast<int>(std::floor(y0)), py1 = static_cast<int>(std::ceil(y1));
    for (int y = py0; y < py1; ++y) {
        const double h = std::min(y1, y + 1.0) - std::max(y0, static_cast<double>(y));
        for (int x = px0; x < px1; ++x) {
            const double w = std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x));
            const auto coverage = static_cast<unsigned>(std::lround(std::clamp(w * h, 0.0, 1.0) * 255));
            Blend(x, y, color, coverage);
        }
    }
}

void MacTextDevice::DrawLine(int x1, int y1, int x2, int y2, uint32_t color) {
    const Segment s =
        LineSegment(x1 / kTwipsPerPixel, y1 / kTwipsPerPixel, x2 / kTwipsPerPixel, y2 / kTwipsPerPixel, m_lineWidth);
    const double half = m_lineWidth / 2.0;
    if (m_context != nullptr) {
        cairo_save(m_context);
        SetSource(m_context, color);
        cairo_set_line_width(m_context, m_lineWidth);
        cairo_set_line_cap(m_context, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(m_context, s.x1, s.y1);
        cairo_line_to(m_context, s.x2, s.y2);
        cairo_stroke(m_context);
        cairo_restore(m_context);
        return;
    }
    if (s.x1 == s.x2)
        FillPixels(s.x1 - half, std::min(s.y1, s.y2), s.x1 + half, std::max(s.y1, s.y2), color);
    else if (s.y1 == s.y2)
        FillPixels(std::min(s.x1, s.x2), s.y1 - half, std::max(s.x1, s.x2), s.y1 + half, color);
    else
        StrokeDiagonal(s.x1, s.y1, s.x2, s.y2, color);
}

void MacTextDevice::StrokeDiagonal(double x1, double y1, double x2, double y2, uint32_t color) {
    auto* canvas = static_cast<MacDeviceCanvas*>(targetCanvas());
    if (canvas == nullptr || canvas->pixels == nullptr) return;
    // Cairo strokes the coverage into a mask over the pixels the line can touch, met with the
    // canvas; the mask's coverage is blended through the clip like the other lines.
    const double reach = m_lineWidth / 2.0 + 1;
    const double left = std::max(std::floor(std::min(x1, x2) - reach), static_cast<double>(canvas->originX));
    const double top = std::max(std::floor(std::min(y1, y2) - reach), static_cast<double>(canvas->originY));
    const double right =
        std::min(std::ceil(std::max(x1, x2) + reach), static_cast<double>(canvas->originX) + canvas->width);
    const double bottom =
        std::min(std::ceil(std::max(y1, y2) + reach), static_cast<double>(canvas->originY) + canvas->height);
    if (!(right > left && bottom > top)) return;
    const int x0 = static_cast<int>(left), y0 = static_cast<int>(top);
    const int width = static_cast<int>(right - left), height = static_cast<int>(bottom - top);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(mask);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
        cairo_set_line_width(cr, m_lineWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, x1 - x0, y1 - y0);
        cairo_line_to(cr, x2 - x0, y2 - y0);
        cairo_stroke(cr);
        cairo_surface_flush(mask);
        const unsigned char* data = cairo_image_surface_get_data(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        for (int y = 0; y < height && data != nullptr; ++y)
            for (int x = 0; x < width; ++x)
                Blend(x0 + x, y0 + y, color, data[static_cast<size_t>(y) * static_cast<size_t>(stride) + x]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(mask);
}

void MacTextDevice::PlatformFillRect(int xmin, int ymin, int xmax, int ymax, uint32_t color) {
    if (m_context == nullptr) {
        MacDevice::PlatformFillRect(xmin, ymin, xmax, ymax, color);
        return;
    }
    SetSource(m_context, color);
    cairo_rectangle(m_context, Pixels(std::min(xmin, xmax)), Pixels(std::min(ymin, ymax)),
                    Pixels(std::abs(xmax - xmin)), Pixels(std::abs(ymax - ymin)));
    cairo_fill(m_context);
}

int MacTextDevice::GetFontHeight() {
    if (!m_fontSelected) ReportAssertFailure("MacFonts", kHeightWithoutFormat);
    return MacDevice::GetFontHeight();
}

void MacTextDevice::PlatformDrawText(const uint16_t* units, int unitCount, uint32_t color, int x, int y) {
    // Drawing without a selected format is the caller's fault; the text still goes out.
    if (!m_fontSelected) ReportAssertFailure("MacFonts", kDrawTextWithoutFormat);
    const std::u16string text = RunCharacters(units, unitCount);
    if (text.empty()) return;
    const auto* chars = reinterpret_cast<const uint16_t*>(text.data());
    const int count = static_cast<int>(text.size());
    if (m_context == nullptr) {
        // Pixels nobody tints afterwards take the owner's colour transform here.
        const auto* canvas = static_cast<const MacDeviceCanvas*>(targetCanvas());
        if (canvas != nullptr && !canvas->appliesColor && owner() != nullptr) color = owner()->TransformColor(color);
        MacDevice::PlatformDrawText(chars, count, color, x, y);
        return;
    }
    FT_Face face = selectedFace();
    if (face == nullptr) return;
    const std::vector<PlacedGlyph> placed = PlaceGlyphs(face, UseKerning(), chars, count, Pixels(letterSpacing()));
    if (placed.empty()) return;
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(placed.size());
    const double left = Pixels(x), baseline = Pixels(y);
    for (const PlacedGlyph& g : placed) glyphs.push_back({g.id, left + g.pen, baseline});
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_save(m_context);
    cairo_set_font_face(m_context, font);
    cairo_set_font_size(m_context, pixelSize());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(m_context, options);
    SetSource(m_context, color);
    cairo_show_glyphs(m_context, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_restore(m_context);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(font);
}

PlatformClipScope::PlatformClipScope(_cairo* surface, int32_t width, int32_t height, const Rect* rect)
    : m_surface(surface) {
    m_rect = rect != nullptr ? *rect
                             : Rect{std::min(width, 0), std::max(width, 0), std::min(height, 0), std::max(height, 0)};
    if (m_surface == nullptr) return;
    cairo_save(m_surface);
    cairo_rectangle(m_surface, m_rect.left, m_rect.top, static_cast<double>(m_rect.right) - m_rect.left,
                    static_cast<double>(m_rect.bottom) - m_rect.top);
    cairo_clip(m_surface);
}

PlatformClipScope::~PlatformClipScope() {
    if (m_surface != nullptr) cairo_restore(m_surface);
}

bool NeedsSurfaceClip(bool a, bool b, const MacDeviceCanvas* canvas) {
    return (a || b) && canvas != nullptr && canvas->pixels != nullptr;
}

bool PlatformDefaultsToLcdText() { return true; }

struct DeviceFontText::FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

DeviceFontText::DeviceFontText() = default;

DeviceFontText::~DeviceFontText() = default;

bool DeviceFontText::Init(int32_t size, const char* name, int version) {
    m_name.reset(new (std::nothrow) char[kFontNameCapacity]());
    if (m_name == nullptr) return false;
    m_size = size;
    m_freetype.reset();
    if (name == nullptr) return false;
    MapDeviceFontAlias(m_name.get(), name, version);
    // The lookup maps the aliases itself and, for a generic name whose target is not installed,
    // takes the generic family of its kind: it gets the name as the movie gave it.
    m_font = DeviceFont();
    return FindDeviceFont(name, version, &m_font) && !m_font.file.empty();
}

void DeviceFontText::Draw(MacDeviceCanvas& canvas, int32_t fontSize, int32_t x, int32_t y, uint32_t rgb,
                          const char* text, size_t length) {
    if (m_font.file.empty() || text == nullptr || length == 0 || fontSize <= 0 || fontSize > kMaxDeviceTextPixels ||
        canvas.pixels == nullptr)
        return;
    if (length > static_cast<size_t>(INT32_MAX / 2)) return;
    if (m_freetype == nullptr) {
        auto made = std::make_unique<FreeType>();
        if (FT_Init_FreeType(&made->library) != 0) return;
        if (FT_New_Face(made->library, m_font.file.c_str(), m_font.index, &made->face) != 0) made->face = nullptr;
        m_freetype = std::move(made);
    }
    FT_Face face = m_freetype->face;
    if (face == nullptr || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(fontSize)) != 0) return;
    const int bytes = static_cast<int>(length);
    const int units = ConvertUTF8ToUTF16(text, bytes, nullptr, 0);
    if (units <= 0) return;
    std::u16string utf16(static_cast<size_t>(units), u'\0');
    utf16.resize(static_cast<size_t>(std::max(0, ConvertUTF8ToUTF16(text, bytes, utf16.data(), units))));
    const uint32_t color = 0xFF000000u | (rgb & 0xFFFFFFu);
    const std::vector<MacDevice::PlacedGlyph> placed = MacDevice::PlaceGlyphs(
        face, false, reinterpret_cast<const uint16_t*>(utf16.data()), static_cast<int>(utf16.size()), 0);
    for (const MacDevice::PlacedGlyph& g : placed) {
        if (FT_Load_Glyph(face, g.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int left = x + static_cast<int>(std::lround(g.pen)) + face->glyph->bitmap_left;
        const int top = y - face->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column)
                MacDevice::BlendPixel(canvas, left + static_cast<int>(column), top + static_cast<int>(row), color,
                                      bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column]);
    }
}
