#pragma once
// The text device of fields, static text and the text engine: the platform's device with the
// selected format's size and style, a line width, a metrics cache, and a caller's cairo context
// as a target beside the player's canvas (printing and similar). Device-font text of static text
// (DeviceFontText) and the small questions the renderer asks about device text. Player thread
// only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/osx/device/MacDevice.h"
#include "platform/osx/device/MacFonts.h"

struct _cairo;
class CorePlayer;

// A player's cache of text widths, through which the device measures: the key is the player's
// (from the characters, the font, the size and the style).
class DeviceMeasureCache {
public:
    virtual ~DeviceMeasureCache() = default;
    virtual uint32_t Key(std::u16string_view text, uint64_t font, uint16_t size, uint8_t style) = 0;
    virtual bool Find(uint32_t key, float* width, float* height) = 0;
    virtual void Keep(uint32_t key, float width, float height) = 0;
};

class MacTextDevice : public MacDevice {
public:
    MacTextDevice(DeviceOwner* owner, CorePlayer* player);
    // The fields' device factory.
    static std::unique_ptr<Device> Make(DeviceOwner* owner);

    // The selected format's size: a negative height is the size itself, a positive one counts
    // tenths; 0 is 1 from content version 8.
    int fontSize() const { return m_fontSize; }
    // The format's bold (bit 0) and italic (bit 1) bits.
    int fontStyle() const { return m_fontStyle; }
    int lineWidth() const { return m_lineWidth; }
    void SetLineWidth(int width) { m_lineWidth = width; }
    CorePlayer* player() const { return m_player; }
    // Measuring goes through the cache (null: none) from now on; the cache outlives the device.
    void SetMeasureCache(DeviceMeasureCache* cache) { m_measureCache = cache; }

    // Lines of the line width: a vertical one covers both end rows, a horizontal one of an odd
    // width stands on its row and one of an even width centres on the row's top edge; others run
    // from pixel centre to pixel centre, antialiased, on a canvas as on a caller's context.
    void DrawLine(int x1, int y1, int x2, int y2, uint32_t color) override;

    // Drawing goes into the caller's context (its state saved) until EndDraw restores it; the
    // context's units are pixels, a pixel per 20 twips of the owner's space.
    void BeginDraw(_cairo* context);
    void EndDraw();
    _cairo* callerContext() const { return m_context; }

    // How many times the process walked its installed fonts before its first metrics query.
    static int FontWalks();

    // Whether the system's encoding is a double-byte one: legacy text in a single-byte system
    // has its high bytes mapped to the Mac character set first. Set by the program; unset, no.
    static void SetDbcsSystemQuery(bool (*isDbcs)());
    // The characters of a run as UTF-16: as they are from content version 6, else legacy bytes
    // (Shift-JIS when the format's bit 6 is set, else the system's encoding).
    std::u16string RunCharacters(const uint16_t* chars, int count) const;

protected:
    void PlatformSelectFont(CharFormat& format, int version) override;
    void PlatformGetFontMetrics(int* ascent, int* descent, int* middle) override;
    double PlatformMeasureText(const uint16_t* chars, int count) override;
    void PlatformDrawText(const uint16_t* chars, int count, uint32_t color, int x, int y) override;
    void PlatformFillRect(int xmin, int ymin, int xmax, int ymax, uint32_t color) override;
    // The selected format's height; asked with none selected, 0 after the assertion line.
    int GetFontHeight() override;

private:
    // Covers the pixels a rectangle of field pixels [x0, x1) x [y0, y1) meets, by the area met.
    void FillPixels(double x0, double y0, double x1, double y1, uint32_t color);
    // A line of the line width between two field pixel positions, neither axis-aligned.
    void StrokeDiagonal(double x1, double y1, double x2, double y2, uint32_t color);

    CorePlayer* m_player;
    DeviceMeasureCache* m_measureCache = nullptr;
    _cairo* m_context = nullptr;
    int m_fontSize = 0;
    int m_fontStyle = 0;
    int m_lineWidth = 1;
    int m_version = 0;
    bool m_legacyShiftJIS = false;
    bool m_metricsValid = false;
    int m_ascent = 0, m_descent = 0, m_midHeight = 0;
};

std::unique_ptr<MacTextDevice> CreateTextDevice(CorePlayer* player);

// Drawing into a caller's context kept inside a rectangle for one stretch of drawing; the context's
// state comes back when the scope goes.
class PlatformClipScope {
public:
    struct Rect {
        int32_t left, right, top, bottom;
    };
    // Without a rectangle, the surface's whole area.
    PlatformClipScope(_cairo* surface, int32_t width, int32_t height, const Rect* rect = nullptr);
    ~PlatformClipScope();
    PlatformClipScope(const PlatformClipScope&) = delete;
    PlatformClipScope& operator=(const PlatformClipScope&) = delete;
    const Rect& rect() const { return m_rect; }

private:
    _cairo* m_surface;
    Rect m_rect;
};

// Whether drawing into the canvas needs a clip of its own: one of the flags is set and its pixels
// can be reached.
bool NeedsSurfaceClip(bool a, bool b, const MacDeviceCanvas* canvas);
// Text fields take LCD text unless the movie says otherwise.
bool PlatformDefaultsToLcdText();

// Static text drawn with a device font: the movie's font name mapped through the generic aliases,
// drawn with the font fontconfig finds for it.
class DeviceFontText {
public:
    DeviceFontText();
    ~DeviceFontText();
    DeviceFontText(const DeviceFontText&) = delete;
    DeviceFontText& operator=(const DeviceFontText&) = delete;

    // False when the name (null: none) finds no font.
    bool Init(int32_t size, const char* name, int version);
    // UTF-8 text (length bytes, a bad sequence skipped) in opaque 0xRRGGBB, its baseline's left end
    // at the canvas pixel (x, y), the font at fontSize pixels; glyphs stand on whole pixels along the
    // unhinted pen.
    void Draw(MacDeviceCanvas& canvas, int32_t fontSize, int32_t x, int32_t y, uint32_t rgb, const char* text,
              size_t length);
    int32_t size() const { return m_size; }
    const char* fontName() const { return m_name.get(); }
    const DeviceFont& font() const { return m_font; }

private:
    int32_t m_size = 0;
    std::unique_ptr<char[]> m_name;
    DeviceFont m_font;
    struct FreeType;
    std::unique_ptr<FreeType> m_freetype;
};
