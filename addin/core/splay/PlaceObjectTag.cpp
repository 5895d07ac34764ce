#include "core/splay/PlaceObjectTag.h"

#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"

namespace {

// The record sizes after the kind byte.
constexpr int32_t kShadowTail = 4 + 4 + 4 + 4 + 2 + 1;  // sizes, angle, distance, strength, flags
constexpr int32_t kDropShadowRecord = 4 + kShadowTail;
constexpr int32_t kBlurRecord = 4 + 4 + 1;
constexpr int32_t kGlowRecord = 4 + 4 + 4 + 2 + 1;
constexpr int32_t kBevelRecord = 4 + 4 + kShadowTail;
constexpr int32_t kGradientStop = 4 + 1;
constexpr int32_t kConvolutionFixed = 4 + 4 + 4 + 1;  // divisor, bias, default colour, flags
constexpr int32_t kColorMatrixRecord = 20 * 4;

bool InTag(const SParser* parser, int32_t end) { return !parser->Failed() && parser->Pos() <= end; }

}  // namespace

bool SkipFilterList(SParser* parser, int32_t end) {
    const int32_t count = parser->GetByte();
    for (int32_t i = 0; i < count && InTag(parser, end); ++i) {
        if (parser->Pos() >= end) break;  // the reader keeps what came before
        switch (parser->GetByte()) {
        case kFilterDropShadow: parser->SkipBytes(kDropShadowRecord); break;
        case kFilterBlur: parser->SkipBytes(kBlurRecord); break;
        case kFilterGlow: parser->SkipBytes(kGlowRecord); break;
        case kFilterBevel: parser->SkipBytes(kBevelRecord); break;
        case kFilterGradientGlow:
        case kFilterGradientBevel: {
            const int32_t stops = parser->GetByte();
            parser->SkipBytes(stops * kGradientStop + kShadowTail);
            break;
        }
        case kFilterConvolution: {
            const int32_t columns = parser->GetByte();
            const int32_t rows = parser->GetByte();
            parser->SkipBytes(columns * rows * 4 + kConvolutionFixed);
            break;
        }
        case kFilterColorMatrix: parser->SkipBytes(kColorMatrixRecord); break;
        default: break;  // no record
        }
    }
    return InTag(parser, end);
}

bool ReadPlaceObjectTag(SParser* parser, int32_t code, PlaceObject* place, int32_t* id) {
    const int32_t end = parser->TagEnd();
    *id = -1;
    if (code == kTagPlaceObject) {
        *id = parser->GetWord();
        place->depth = parser->GetWord();
        parser->GetMatrix(&place->matrix);
        place->flags = kPlaceHasCharacter | kPlaceHasMatrix;
        if (parser->Pos() < end) {
            parser->GetColorTransform(&place->cxform, false);
            place->flags |= kPlaceHasColorTransform;
        }
        return InTag(parser, end);
    }
    place->flags = parser->GetByte();
    if (code == kTagPlaceObject3) place->flags |= uint32_t{parser->GetByte()} << PlaceObject::kPlaceSecondFlags;
    place->depth = parser->GetWord();
    if (place->Has(kPlaceHasClassName) || (place->Has(kPlaceHasImage) && (place->flags & kPlaceHasCharacter)))
        parser->SkipString();  // bound by the script host, not here
    if (place->flags & kPlaceHasCharacter) *id = parser->GetWord();
    if (place->flags & kPlaceHasMatrix) parser->GetMatrix(&place->matrix);
    if (place->flags & kPlaceHasColorTransform) parser->GetColorTransform(&place->cxform, true);
    if (place->flags & kPlaceHasRatio) place->ratio = parser->GetWord();
    if (place->flags & kPlaceHasName) place->name = parser->GetString();
    if (place->flags & kPlaceHasClipDepth) place->clipDepth = parser->GetWord();
    if (place->Has(kPlaceHasFilterList)) {
        const int32_t start = parser->Pos();
        if (!SkipFilterList(parser, end)) return false;
        place->filterList = parser->Data() + start;
        place->filterListLength = parser->Pos() - start;
    }
    if (place->Has(kPlaceHasBlendMode)) place->blendMode = parser->GetByte();
    if (place->Has(kPlaceHasCacheAsBitmap)) place->cacheAsBitmap = parser->GetByte() != 0;
    if (place->Has(kPlaceHasVisible)) place->visible = parser->GetByte() != 0;
    if (place->Has(kPlaceHasOpaqueBackground)) place->backgroundColor = parser->GetColor(true);
    return InTag(parser, end);
}
