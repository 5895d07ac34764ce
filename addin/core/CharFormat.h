#pragma once

#include <cstdint>

#include "core/FontRef.h"
#include "core/ZorvelString.h"

class CharFormat;

// The text engine's drawing device, as far as formats use it.
class DrawingDevice {
public:
    virtual ~DrawingDevice() = default;
    virtual void SelectFormat(CharFormat& format, int argument) = 0;
    // The three metrics of the selected format.
    virtual void ReportMetrics(int32_t metrics[3]) = 0;
};

// The character format of a run of text: font, size, colour, style, spacing and link.
class CharFormat {
public:
    enum StyleFlags : uint32_t {
        kBold = 1u << 0,
        kItalic = 1u << 1,
        kUnderline = 1u << 3,
        kKerning = 1u << 8,
        kMetricsCached = 1u << 14,
    };
    static constexpr uint32_t kDefaultColour = 0xFF000000u;
    static constexpr int kTargetSize = 32;
    static constexpr int kShortURLLength = 128;
    static constexpr int32_t kUnset = -1;

    CharFormat();
    CharFormat(const CharFormat& other);
    CharFormat& operator=(const CharFormat& other);
    ~CharFormat();

    void Set(const char* face, int32_t height, uint32_t flags, uint32_t colour, int movieVersion);
    // Without longURL (movies of version 7 and earlier) the URL is cut to 128 bytes.
    void SetURL(const char* text, bool longURL);
    void SetTarget(const char* text);
    void SetFace(const char* name, int movieVersion);
    void InvalidateMetrics();
    void EnsureMetrics(DrawingDevice& device, int argument);
    static bool Equals(const CharFormat& a, const CharFormat& b);

    FontRef* font;
    char target[kTargetSize] = {};
    ZorvelString url;
    ZorvelString extraMarkup;
    uint32_t styleFlags = 0;
    uint32_t colour = kDefaultColour;
    int32_t height = kUnset;
    int32_t letterSpacing = 0;  // in twentieths
    int32_t metrics[3] = {kUnset, kUnset, kUnset};

private:
    void CopyFields(const CharFormat& other);
};
