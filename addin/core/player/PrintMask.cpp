// The print path's page masks and the solid-colour test of a printed bitmap.
#include "core/player/PrintMask.h"

#include <cstring>

#include "core/PlayerHost/Canvas.h"
#include "core/SRECT.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/LosslessBits.h"

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr int32_t kAlphaByte = 3;
constexpr uint32_t kOpaqueAlpha = 255;

// The colour table's entry count and its words (0xAARRGGBB); false without a readable table.
bool ReadColorTable(const SBitmap& bitmap, int32_t* count, uint32_t words[2]) {
    const uint8_t* table = bitmap.GetColorTable();
    if (table == nullptr) return false;
    std::memcpy(count, table, sizeof *count);
    if (*count != 2) return false;
    std::memcpy(words, table + SBitmap::kColorTableHeader, 2 * sizeof(uint32_t));
    return true;
}

}  // namespace

std::unique_ptr<SBitmap> CreatePrintMask(Canvas* canvas, int32_t onValue) {
    int format = canvas->PixelFormat();
    if (format != Canvas::kFormatOpaque && format != Canvas::kFormatPremultipliedAlpha) return nullptr;
    int32_t width = canvas->CanvasWidth();
    int32_t height = canvas->CanvasHeight();
    auto mask = std::make_unique<SBitmap>();
    if (width <= 0 || height <= 0 || !mask->AllocBits(SBitmap::kFormat1Bit, width, height)) return nullptr;
    uint32_t colors[2];
    colors[onValue != 0 ? 1 : 0] = kOpaqueBlack;
    colors[onValue != 0 ? 0 : 1] = kOpaqueWhite;
    mask->SetColorTable(colors, 2);
    if (!canvas->LockBits()) return nullptr;
    const int32_t stride = canvas->GetRowBytes();
    const uint8_t* pixels = canvas->GetBits();
    if (pixels == nullptr) {
        canvas->UnlockBits(false);
        return nullptr;
    }
    mask->LockBits(false);
    uint8_t* bits = mask->GetBits();
    int32_t maskStride = mask->GetRowBytes();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<int64_t>(y) * stride;
        uint8_t* out = bits + static_cast<int64_t>(y) * maskStride;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (row[4 * x + kAlphaByte] == 255) {
                out[x >> 3] |= bit;
            } else {
                out[x >> 3] &= static_cast<uint8_t>(~bit);
            }
        }
    }
    mask->UnlockBits();
    canvas->UnlockBits(false);
    return mask;
}

bool GetPrintSolidColor(SObject* object, uint32_t* color) {
    const SCharacter* ch = object != nullptr ? object->m_character : nullptr;
    if (ch == nullptr || ch->type != SCharacter::kBitmapObject) return false;
    // The character keeps its pixels in 32 bits; its indexed form comes from its record.
    SBitmap indexed;
    const SBitmap* bitmap = ch->bitmap.get();
    if (bitmap == nullptr || bitmap->GetFormat() > SBitmap::kFormat8BitIndexed) {
        const bool lossless = ch->tagCode == kTagDefineBitsLossless || ch->tagCode == kTagDefineBitsLossless2;
        if (!lossless || ch->data == nullptr ||
            !DecodeLosslessBits(ch->data, ch->dataLength, ch->tagCode == kTagDefineBitsLossless2, &indexed, true))
            return false;
        bitmap = &indexed;
    }
    if (bitmap->GetFormat() > SBitmap::kFormat8BitIndexed) return false;
    int32_t count = 0;
    uint32_t words[2] = {};
    if (!ReadColorTable(*bitmap, &count, words)) return false;
    const uint32_t a0 = words[0] >> 24, a1 = words[1] >> 24;
    if (a0 == 0 && a1 == kOpaqueAlpha) {
        *color = words[1];
    } else if (a1 == 0 && a0 == kOpaqueAlpha) {
        *color = words[0];
    } else {
        return false;
    }
    return true;
}
