#pragma once

#include <cstdint>
#include <vector>

#include "core/CharFormat.h"
#include "core/device/DeviceGlyphFit.h"
#include "core/device/EmbeddedFont.h"

class CharFormat;

// One glyph of a run a device draws: its origin on the target (pixels, y down) and its id.
struct DeviceGlyph {
    double x;
    double y;
    uint16_t id;
};

// A run of glyphs of one system font, size and colour. The matrix (a, b, c, d) maps the glyph's
// outline at the size (pixels, y up) to the target's pixels (y down), turns and leans included:
// x' = a x + c y, y' = b x + d y.
struct DeviceGlyphRun {
    const void* platformFont = nullptr;  // the text library's platform record of the font
    double size = 0;                     // pixels
    uint32_t color = 0;                  // ARGB, not premultiplied
    double a = 1, b = 0, c = 0, d = -1;
};

// What a device reads of the text field that owns it.
class DeviceOwner {
public:
    virtual ~DeviceOwner() = default;
    virtual int GetVersion() = 0;
    virtual bool UsesEmbeddedFonts() const = 0;
    // The movie's font for a format (by name and style), or null.
    virtual const EmbeddedFont* FindFont(const CharFormat& format) {
        (void)format;
        return nullptr;
    }
    // A corrupt font stops the movie.
    virtual void Abort() {}
    // An ARGB colour through the owner's colour transform, for targets that do not apply it.
    virtual uint32_t TransformColor(uint32_t argb) const { return argb; }
};

// The object through which a text field measures and draws its text. The base keeps the lock
// count and chooses the mode; a platform subclass measures and draws device fonts. Widths and
// metrics are twips.
class Device : public DrawingDevice {
public:
    enum Mode : int { kUnlocked = 0, kPlatformMode = 1, kInternalMode = 2 };
    // From this nesting depth on every Lock writes the warning below.
    static constexpr int kSuspiciousLockCount = 8;
    static constexpr uint16_t kNoGlyph = 0xFFFF;

    explicit Device(DeviceOwner* owner) : m_owner(owner) {}
    ~Device() override = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual int ScaleDiv(int value, int divisor) { return divisor == 0 ? 0 : value / divisor; }
    virtual bool UseKerning() { return GetKerningFlag(); }

    void Lock(void* target);
    // The base part of PlatformUnlock: whether the count reached 0.
    bool EndLock();
    virtual void PlatformUnlock();

    // The width of count characters of 16-bit codes in the selected format. With a fit, embedded
    // glyphs are measured as the glyph renderer fits them, the run's pen starting at startX.
    // nextChar is the code that follows the run (its last character kerns with it), or null.
    // outLastKern, when given, receives the correction (twips) that takes the last character's
    // kerning with nextChar out of the width again (0 without one).
    double MeasureText(const uint16_t* chars, int count, DeviceGlyphFit* fit = nullptr, double startX = 0,
                       const uint16_t* nextChar = nullptr, int16_t* outLastKern = nullptr);
    void GetFontMetrics(int* ascent, int* descent, int* middle);
    // Drawing in the locked target, in twips of the owner's space; colours are ARGB.
    void DrawText(const uint16_t* chars, int count, uint32_t color, int x, int y);
    void FillRect(int xmin, int ymin, int xmax, int ymax, uint32_t color);
    void DrawFrame(int xmin, int ymin, int xmax, int ymax, uint32_t borderColor, uint32_t backgroundColor,
                   bool drawBorder, bool drawBackground);
    virtual void DrawLine(int x1, int y1, int x2, int y2, uint32_t color) {
        (void)x1, (void)y1, (void)x2, (void)y2, (void)color;
    }
    void SelectFont(CharFormat& format, int version);
    // Draws the glyphs of a text line's run in the locked target; a device without system glyph
    // drawing draws nothing.
    virtual void DrawGlyphRun(const DeviceGlyphRun& run, const DeviceGlyph* glyphs, int count) {
        (void)run, (void)glyphs, (void)count;
    }
    // Drawing from now until the first lock ends stays inside the rectangle (twips of the owner's
    // space): a platform device leaves what lies outside it as it was.
    void SetClip(int xmin, int ymin, int xmax, int ymax) {
        m_clip = Clip{xmin, ymin, xmax, ymax};
        m_clipped = true;
    }
    // Whether a box [xmin, xmax) x [ymin, ymax) (twips, a pixel) meets the clip, its right edge
    // included (a caret on the right edge stays); the row below the bottom edge is outside, as the
    // renderer clips embedded glyphs.
    bool ClipMeets(int xmin, int ymin, int xmax, int ymax) const {
        return !m_clipped || (xmax > m_clip.xmin && xmin <= m_clip.xmax && ymax > m_clip.ymin && ymin < m_clip.ymax);
    }

    // DrawingDevice: what character formats ask when they compute their metrics.
    void SelectFormat(CharFormat& format, int argument) override { SelectFont(format, argument); }
    void ReportMetrics(int32_t metrics[3]) override;

    // The embedded font of the selected format with its code table's offset; null for none, for
    // a font without layout or of the outline kind, and for a corrupt one (the owner aborts).
    const EmbeddedFont* FindEmbeddedFont(size_t* codeTableOffset);
    // A glyph index by binary search of the code table; kNoGlyph when absent.
    static uint16_t FindGlyph(const EmbeddedFont* font, size_t codeTableOffset, uint16_t code);
    // The glyph index of each code (kNoGlyph for a code without one, and for every code of the
    // outline kind); empty for no codes or no font.
    static std::vector<uint16_t> MapCharsToGlyphs(const EmbeddedFont* font, size_t codeTableOffset,
                                                  const uint16_t* chars, int count);

    // The kerning pairs of the font when the selected format kerns, else null.
    const EmbeddedFont::KerningTable* GetKerningTable(const EmbeddedFont* font) {
        return font != nullptr && UseKerning() ? &font->kerning : nullptr;
    }

    int mode() const { return m_mode; }
    int lockCount() const { return m_lockCount; }
    DeviceOwner* owner() const { return m_owner; }

protected:
    virtual void PlatformLock(void* target) { (void)target; }
    virtual void PlatformRestore() {}
    virtual double PlatformMeasureText(const uint16_t* chars, int count) = 0;
    virtual void PlatformGetFontMetrics(int* ascent, int* descent, int* middle) = 0;
    virtual void PlatformSelectFont(CharFormat& format, int version) = 0;
    virtual bool GetKerningFlag() {
        return m_selected != nullptr && (m_selected->styleFlags & CharFormat::kKerning) != 0;
    }
    // The selected format's letter spacing and size (twips; the size's absolute value is used).
    virtual int GetLetterSpacing() { return m_selected != nullptr ? m_selected->letterSpacing : 0; }
    virtual int GetFontHeight() { return m_selected != nullptr ? m_selected->height : 0; }
    virtual void PlatformDrawText(const uint16_t* chars, int count, uint32_t color, int x, int y) {
        (void)chars, (void)count, (void)color, (void)x, (void)y;
    }
    virtual void PlatformFillRect(int xmin, int ymin, int xmax, int ymax, uint32_t color) {
        (void)xmin, (void)ymin, (void)xmax, (void)ymax, (void)color;
    }
    void* targetCanvas() const { return m_targetCanvas; }

    bool m_fontSelected = false;
    const CharFormat* m_selected = nullptr;

private:
    void AssertLocked() const;
    double MeasureEmbedded(const uint16_t* chars, int count, DeviceGlyphFit* fit, double startX,
                           const uint16_t* nextChar, int16_t* outLastKern);
    void EmbeddedMetrics(int* ascent, int* descent, int* middle);

    DeviceOwner* m_owner;
    void* m_targetCanvas = nullptr;
    struct Clip {
        int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    };
    bool m_clipped = false;
    Clip m_clip;
    int m_mode = kUnlocked;
    int m_lockCount = 0;
};

// Holds a device lock for one scope, released on every path.
class DeviceLock {
public:
    explicit DeviceLock(Device& device, void* target = nullptr) : m_device(device) { m_device.Lock(target); }
    ~DeviceLock() { m_device.PlatformUnlock(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    Device& m_device;
};
