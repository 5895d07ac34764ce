#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/device/Device.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

// The pixels a device draws into: premultiplied ARGB, one pixel a twentieth of the field's twips.
struct MacDeviceCanvas {
    uint32_t* pixels;
    int width;
    int height;
    int stride;  // pixels per row
    // The field's pixel that the canvas's first pixel shows.
    int originX = 0;
    int originY = 0;
    // Whether whoever shows the pixels applies the owner's colour transform to them (the display
    // list's bitmap fill does); when not, the device transforms text colours itself.
    bool appliesColor = true;
};

// The platform's drawing device: device fonts found through fontconfig and measured with
// FreeType. Widths and metrics are twips.
class MacDevice : public Device {
public:
    explicit MacDevice(DeviceOwner* owner);
    ~MacDevice() override;
    static std::unique_ptr<Device> Make(DeviceOwner* owner);

    int ScaleDiv(int value, int divisor) override;
    // Axis-aligned lines one pixel wide; others are not drawn.
    void DrawLine(int x1, int y1, int x2, int y2, uint32_t color) override;
    // Unhinted outlines of the run's font file, each at its exact origin, coverage rendered only
    // inside the canvas.
    void DrawGlyphRun(const DeviceGlyphRun& run, const DeviceGlyph* glyphs, int count) override;
    // The font file fontconfig chose for the selected format (empty when none).
    const std::string& selectedFile() const { return m_file; }

    // The file of the installed font for a face name with bold and italic wishes; the player's
    // generic names "_sans", "_serif" and "_typewriter" are the generic families. A name that
    // is not installed gets fontconfig's substitute, so that device text always shows.
    static std::string FindFontFile(const std::string& face, bool bold, bool italic, int* index);
    // The family names of the installed fonts, as fontconfig lists them.
    static std::vector<std::string> ListFontNames();
    // Makes these the device fonts script lists: done by the code that makes the player.
    static void InstallFontLister();

    // Source-over of an ARGB colour at a coverage into the canvas pixel (px, py) (the canvas's own
    // pixels, not the field's); pixels off the canvas are left alone.
    static void BlendPixel(MacDeviceCanvas& canvas, int px, int py, uint32_t color, unsigned coverage);

    // A glyph of a run and its pen from the run's start (pixels, unhinted advances).
    struct PlacedGlyph {
        unsigned id;
        double pen;
    };
    // The glyphs of UTF-16 text (surrogate pairs as one) in a face at its set size, with kerning
    // pairs when asked and the spacing (pixels) after every character.
    static std::vector<PlacedGlyph> PlaceGlyphs(FT_FaceRec_* face, bool kerning, const uint16_t* chars, int count,
                                                double spacing);

protected:
    FT_FaceRec_* selectedFace() const { return m_face; }
    int letterSpacing() const { return m_letterSpacing; }
    int pixelSize() const { return m_pixelSize; }
    // Twips added after each character.
    void SetLetterSpacing(int twips) { m_letterSpacing = twips; }
    double PlatformMeasureText(const uint16_t* chars, int count) override;
    void PlatformGetFontMetrics(int* ascent, int* descent, int* middle) override;
    void PlatformSelectFont(CharFormat& format, int version) override;
    bool GetKerningFlag() override { return m_kerning; }
    void PlatformDrawText(const uint16_t* chars, int count, uint32_t color, int x, int y) override;
    void PlatformFillRect(int xmin, int ymin, int xmax, int ymax, uint32_t color) override;

    // Source-over of a colour at a coverage into one pixel of the field, inside the clip.
    void Blend(int px, int py, uint32_t color, unsigned coverage);

private:
    FT_FaceRec_* Face(const std::string& file, int index);

    FT_LibraryRec_* m_library = nullptr;
    std::map<std::string, FT_FaceRec_*> m_faces;
    // Face name and style to the file and index fontconfig gave, asked once per device.
    std::map<std::string, std::pair<std::string, int>> m_files;
    FT_FaceRec_* m_face = nullptr;
    std::string m_file;
    int m_pixelSize = 12;
    int m_letterSpacing = 0;
    // The selected format's font name as stored and its height, for the generic ascents.
    std::string m_fontName;
    int m_formatHeight = 0;
    bool m_kerning = false;
};
