#include "core/CharFormat.h"

#include <cstring>

#include "core/StringRoutines.h"
#include "platform/PlayerTrace.h"

namespace {

// At most the field's size less one byte; the rest of the field stays zero.
void CopyTarget(char (&target)[CharFormat::kTargetSize], const char* text) {
    std::memset(target, 0, sizeof target);
    if (text != nullptr) std::memcpy(target, text, strnlen(text, CharFormat::kTargetSize - 1));
}

}  // namespace

CharFormat::CharFormat() : font(NewPlatformFontRef(this)) {}

CharFormat::CharFormat(const CharFormat& other) : font(NewPlatformFontRef(this)) {
    if (&other == this) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    font->CopyFrom(*other.font);
    CopyFields(other);
}

CharFormat& CharFormat::operator=(const CharFormat& other) {
    if (&other == this) return *this;
    font->CopyFrom(*other.font);
    CopyFields(other);
    return *this;
}

CharFormat::~CharFormat() {
    if (font != nullptr) font->Destroy();
}

void CharFormat::CopyFields(const CharFormat& other) {
    CopyTarget(target, other.target);
    url = other.url;
    extraMarkup = other.extraMarkup;
    styleFlags = other.styleFlags;
    colour = other.colour;
    height = other.height;
    letterSpacing = other.letterSpacing;
    std::memcpy(metrics, other.metrics, sizeof metrics);
}

void CharFormat::Set(const char* face, int32_t newHeight, uint32_t flags, uint32_t newColour, int movieVersion) {
    font->SetFace(face, movieVersion);
    height = newHeight;
    styleFlags = flags;
    colour = newColour;
    CopyTarget(target, nullptr);
    url = "";
    extraMarkup = "";
    metrics[0] = metrics[1] = metrics[2] = kUnset;
}

void CharFormat::SetURL(const char* text, bool longURL) {
    url.Set(text != nullptr ? text : "", longURL ? -1 : kShortURLLength);
    InvalidateMetrics();
}

void CharFormat::SetTarget(const char* text) {
    CopyTarget(target, text);
    InvalidateMetrics();
}

void CharFormat::SetFace(const char* name, int movieVersion) {
    font->SetFace(name, movieVersion);
    InvalidateMetrics();
}

void CharFormat::InvalidateMetrics() {
    metrics[0] = kUnset;
    metrics[2] = kUnset;
    styleFlags &= ~kMetricsCached;
}

void CharFormat::EnsureMetrics(DrawingDevice& device, int argument) {
    if ((styleFlags & kMetricsCached) != 0) return;
    device.SelectFormat(*this, argument);
    device.ReportMetrics(metrics);
    styleFlags |= kMetricsCached;
}

bool CharFormat::Equals(const CharFormat& a, const CharFormat& b) {
    return a.font->Equals(*b.font) && StrEqualNoCase(a.target, b.target) && a.url == b.url &&
           a.extraMarkup == b.extraMarkup && a.height == b.height &&
           (a.styleFlags & ~kMetricsCached) == (b.styleFlags & ~kMetricsCached) && a.colour == b.colour &&
           a.letterSpacing == b.letterSpacing;
}
