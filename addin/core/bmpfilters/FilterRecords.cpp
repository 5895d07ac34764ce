#include "core/bmpfilters/FilterRecords.h"

#include <algorithm>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "core/splay/SParser.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr double kMaxBlur = 255.0;

double ReadBlurSize(SParser* parser) { return std::min(parser->GetDWord() / 65536.0, kMaxBlur); }

double ReadSignedFixed(SParser* parser) { return static_cast<int32_t>(parser->GetDWord()) / 65536.0; }

// Red, green, blue, alpha bytes into 0xAARRGGBB.
uint32_t ReadRgba(SParser* parser) {
    const uint32_t r = parser->GetByte(), g = parser->GetByte(), b = parser->GetByte(), a = parser->GetByte();
    return a << 24 | r << 16 | g << 8 | b;
}

// inner, knockout, compositeSource, then (bevel records) onTop and the passes in the rest.
void ReadFlags(SParser* parser, ShadowBitmapFilter* filter, bool withOnTop) {
    parser->InitBits();
    filter->inner = static_cast<uint8_t>(parser->GetBit());
    filter->knockout = static_cast<uint8_t>(parser->GetBit());
    filter->compositeSource = static_cast<uint8_t>(parser->GetBit());
    if (withOnTop) {
        filter->onTop = static_cast<uint8_t>(parser->GetBit());
        filter->quality = static_cast<int32_t>(parser->GetBits(4));
    } else {
        filter->quality = static_cast<int32_t>(parser->GetBits(5));
    }
    parser->EndBits();
}

void ReadShadowBody(SParser* parser, ShadowBitmapFilter* filter, bool withOffset, bool withOnTop) {
    filter->blurX = ReadBlurSize(parser);
    filter->blurY = ReadBlurSize(parser);
    if (withOffset) {
        filter->angle = ReadSignedFixed(parser);
        filter->distance = ReadSignedFixed(parser);
    }
    filter->strength = parser->GetWord();
    ReadFlags(parser, filter, withOnTop);
}

}  // namespace

void ReadBlurRecord(SParser* parser, BlurBitmapFilter* filter) {
    filter->blurX = ReadBlurSize(parser);
    filter->blurY = ReadBlurSize(parser);
    parser->InitBits();
    filter->quality = static_cast<int32_t>(parser->GetBits(5));
    parser->EndBits();
}

void ReadDropShadowRecord(SParser* parser, ShadowBitmapFilter* filter) {
    filter->color = ReadRgba(parser);
    filter->shadowColor = 0xFF000000;
    filter->isBevel = 0;
    filter->onTop = 0;
    ReadShadowBody(parser, filter, true, false);
}

void ReadGlowRecord(SParser* parser, ShadowBitmapFilter* filter) {
    filter->color = ReadRgba(parser);
    filter->shadowColor = 0xFF000000;
    filter->angle = 0;
    filter->distance = 0;
    filter->isBevel = 0;
    filter->onTop = 0;
    ReadShadowBody(parser, filter, false, false);
}

void ReadBevelRecord(SParser* parser, ShadowBitmapFilter* filter) {
    filter->color = ReadRgba(parser);
    filter->shadowColor = ReadRgba(parser);
    filter->isBevel = 1;
    ReadShadowBody(parser, filter, true, true);
}

void ReadGradientRecord(SParser* parser, GradientBitmapFilter* filter) {
    const int32_t n = parser->GetByte();
    if (n > GradientStops::kMaxStops - 1) ZORVEL_ASSERT_FAILED();
    if (n > GradientStops::kMaxStops) ZORVEL_ASSERT_FAILED();
    // Every entry is read so the parser stays in step; only the first 16 are kept.
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = ReadRgba(parser);
        if (i < GradientStops::kMaxStops) filter->stops.colors[i] = c;
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t r = parser->GetByte();
        if (i < GradientStops::kMaxStops) filter->stops.ratios[i] = r;
    }
    filter->stops.count = static_cast<uint8_t>(std::min(n, GradientStops::kMaxStops));
    filter->RebuildRamp();
    filter->color = 0xFF000000;
    filter->shadowColor = 0xFF000000;
    ReadShadowBody(parser, filter, true, true);
}

DropShadowBitmapFilter::DropShadowBitmapFilter(SParser* parser) { ReadDropShadowRecord(parser, this); }

GlowBitmapFilter::GlowBitmapFilter(SParser* parser) : GlowBitmapFilter() { ReadGlowRecord(parser, this); }

BevelBitmapFilter::BevelBitmapFilter(SParser* parser) : BevelBitmapFilter() { ReadBevelRecord(parser, this); }

GradientBitmapFilter::GradientBitmapFilter(SParser* parser, bool bevel) : GradientBitmapFilter(bevel) {
    ReadGradientRecord(parser, this);
}
