#include "core/player/LoadedImage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/gifreader/GifDecoder.h"
#include "core/player/JpegXrReader.h"
#include "core/pngdecoder/PngDecoder.h"
#include "core/quartex/QuartexImageReader.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/generic/genericjpeg/JpegDecoder.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;

bool SizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height <= LoadedImage::kMaxPixels;
}

std::unique_ptr<SBitmap> DecodeJpeg(const uint8_t* bytes, int32_t length, uint16_t deblocking) {
    SParser parser;
    parser.Attach(bytes, 0, length);
    // The decoder's state is large (its input buffer and the library's structures).
    auto decoder = std::make_unique<JpegDecoder>();
    JpegDecoder::Clear(decoder.get());
    auto bitmap = std::make_unique<SBitmap>();
    bool ok = JpegDecoder::Attach(decoder.get(), &parser) && JpegDecoder::ReadSize(decoder.get(), nullptr) &&
              SizeAllowed(JpegDecoder::Width(decoder.get()), JpegDecoder::Height(decoder.get())) &&
              JpegDecoder::Decode(decoder.get(), bitmap.get(), nullptr, deblocking);
    JpegDecoder::Destroy(decoder.get());
    return ok ? std::move(bitmap) : nullptr;
}

std::unique_ptr<SBitmap> DecodePng(CorePlayer* player, const uint8_t* bytes, int32_t length) {
    auto bitmap = std::make_unique<SBitmap>();
    PngDecoder decoder(bytes, static_cast<uint32_t>(length), bitmap.get(), player);
    if (!decoder.ReadHeader() || !SizeAllowed(decoder.Width(), decoder.Height()) || !decoder.Decode()) return nullptr;
    return bitmap;
}

std::unique_ptr<SBitmap> DecodeGif(const uint8_t* bytes, int32_t length) {
    auto bitmap = std::make_unique<SBitmap>();
    GifDecoder decoder(bytes, static_cast<uint32_t>(length), bitmap.get());
    if (!decoder.ReadHeader() || !SizeAllowed(decoder.ScreenWidth(), decoder.ScreenHeight()) || !decoder.Decode())
        return nullptr;
    return bitmap;
}

// A Quartex texture shows as its preview: every level (and face), the block formats' encodings side by side.
std::unique_ptr<SBitmap> DecodeQuartex(const uint8_t* bytes, int32_t length) {
    auto bitmap = std::make_unique<SBitmap>();
    QuartexImageReader reader(bytes, static_cast<size_t>(length), bitmap.get(), nullptr);
    int32_t width = 0, height = 0;
    bool transparent = false;
    if (!reader.GetInfo(&width, &height, &transparent) || !SizeAllowed(width, height) || !reader.Decode())
        return nullptr;
    return bitmap;
}

std::unique_ptr<SBitmap> DecodeJpegXr(CorePlayer* player, const uint8_t* bytes, int32_t length) {
    auto bitmap = std::make_unique<SBitmap>();
    JpegXrReader reader(bytes, static_cast<size_t>(length), bitmap.get(), player);
    if (!reader.ReadHeader() || !reader.Decode()) return nullptr;
    return bitmap;
}

}  // namespace

bool LoadedImage::IsImage(int32_t contentKind) {
    return contentKind == kContentJpeg || contentKind == kContentPng || contentKind == kContentGif ||
           contentKind == kContentJpegXr || contentKind == kContentTexture;
}

std::unique_ptr<SBitmap> LoadedImage::Decode(CorePlayer* player, const uint8_t* bytes, int32_t length,
                                             uint16_t deblocking) {
    if (bytes == nullptr || length <= 0) return nullptr;
    std::unique_ptr<SBitmap> bitmap;
    switch (ScriptPlayer::SniffContent(bytes, length)) {
    case kContentJpeg: bitmap = DecodeJpeg(bytes, length, deblocking); break;
    case kContentPng: bitmap = DecodePng(player, bytes, length); break;
    case kContentGif: bitmap = DecodeGif(bytes, length); break;
    case kContentJpegXr: bitmap = DecodeJpegXr(player, bytes, length); break;
    case kContentTexture: bitmap = DecodeQuartex(bytes, length); break;
    default: return nullptr;
    }
    // A decoder that gave up half way may leave a bitmap without pixels.
    if (bitmap == nullptr || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0 || bitmap->GetBits() == nullptr)
        return nullptr;
    return bitmap;
}

bool LoadedImage::Show(ScriptPlayer* movie, std::unique_ptr<SBitmap> pixels) {
    SObject* root = movie != nullptr ? movie->RootObject() : nullptr;
    DisplayList* display = movie != nullptr ? movie->GetDisplayList() : nullptr;
    if (root == nullptr || display == nullptr || pixels == nullptr) return false;
    SCharacter* character = movie->CreateCharacter(kImageCharacterId);
    if (character == nullptr) return false;
    character->type = SCharacter::kBitmapObject;
    character->bounds = SRECT{0, pixels->GetWidth() * kTwipsPerPixel, 0, pixels->GetHeight() * kTwipsPerPixel};
    character->strokeBounds = character->bounds;
    character->bitmap = std::move(pixels);
    PlaceObject place;
    place.flags = kPlaceHasCharacter | kPlaceHasMatrix;
    GeomMatrix::SetTranslation(0, 0, &place.matrix, nullptr);
    place.parent = root;
    place.character = character;
    place.depth = kImageDepth;
    return display->PlaceObjectAt(place) != nullptr;
}
