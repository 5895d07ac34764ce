#include "core/player/LoadedImage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/CorePlayer.h"
#include "core/gifreader/GifDecoder.h"
#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"
#include "core/jpegxr/JxrPixelFormat.h"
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

std::unique_ptr<SBitmap> DecodeJpeg(const uint8_t* bytes, int32_t length) {
    SParser parser;
    parser.Attach(bytes, 0, length);
    // The decoder's state is large (its input buffer and the library's structures).
    auto decoder = std::make_unique<JpegDecoder>();
    JpegDecoder::Clear(decoder.get());
    auto bitmap = std::make_unique<SBitmap>();
    bool ok = JpegDecoder::Attach(decoder.get(), &parser) && JpegDecoder::ReadSize(decoder.get(), nullptr) &&
              SizeAllowed(JpegDecoder::Width(decoder.get()), JpegDecoder::Height(decoder.get())) &&
              JpegDecoder::Decode(decoder.get(), bitmap.get());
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

// A straight 0xAARRGGBB colour premultiplied by its alpha, rounded.
uint32_t PremultipliedArgb(uint32_t argb) {
    const uint32_t a = argb >> 24;
    const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | scale((argb >> 16) & 0xFF) << 16 | scale((argb >> 8) & 0xFF) << 8 | scale(argb & 0xFF);
}

// The JPEG XR pixel formats shown here: of 8-bit samples grey, RGB (three samples a pixel, also
// when stored in 32 bits) and RGB with alpha, straight or premultiplied; of 16-bit samples grey
// and RGB, shown by their high bytes.
constexpr uint8_t kJxrPremultipliedBgra = 0x10;
bool ShownJxrFormat(int index) {
    if (index < 0 || index >= kJxrPixelFormatCount) return false;
    const JxrPixelFormat& f = JxrPixelFormatTable[index];
    if (f.bitDepth == kJxrBd16) return !f.alpha && (f.colorFormat == kJxrYOnly || f.colorFormat == kJxrRgb);
    return f.bitDepth == kJxrBd8 && ((f.colorFormat == kJxrYOnly && f.channels == 1) ||
                                     (f.colorFormat == kJxrRgb && (f.channels == 3 || f.channels == 4)));
}

// How far a format's samples are shifted down to 8 bits.
constexpr int kJxrSixteenBitShift = 8;
int JxrSampleShift(const JxrPixelFormat& f) { return f.bitDepth == kJxrBd16 ? kJxrSixteenBitShift : 0; }

// The formats named blue first keep their samples in that order.
bool BlueFirst(const JxrPixelFormat& f) {
    return f.guidLastByte == 0x0C || f.guidLastByte == 0x0E || f.guidLastByte == 0x0F ||
           f.guidLastByte == kJxrPremultipliedBgra;
}

// Where decoded macroblocks go: samples (red, green and blue in the format's order, or grey;
// alpha) into 0xAARRGGBB pixels.
struct JxrTarget {
    std::vector<uint32_t>* pixels;
    int32_t width, height;
    int samples;  // per pixel in the blocks
    int first;    // the pixel's sample the block's first one is
    bool blueFirst;
    int shift;  // down to 8 bits
};

void StoreJxrBlock(JxrImage* image, int mbColumn, int mbRow, const int32_t* block) {
    const auto* t = static_cast<const JxrTarget*>(image->UserData());
    constexpr int kBlock = 16;
    for (int y = 0; y < kBlock && mbRow * kBlock + y < t->height; ++y) {
        for (int x = 0; x < kBlock && mbColumn * kBlock + x < t->width; ++x) {
            uint32_t& pixel = (*t->pixels)[static_cast<size_t>(mbRow * kBlock + y) * t->width +
                                           static_cast<size_t>(mbColumn * kBlock + x)];
            const int32_t* in = block + (y * kBlock + x) * t->samples;
            const auto sample = [in, t](int i) { return static_cast<uint32_t>(std::clamp(in[i] >> t->shift, 0, 255)); };
            if (t->first == 3) {
                pixel = (pixel & 0xFFFFFFu) | sample(0) << 24;
            } else if (t->samples == 1) {
                pixel = 0xFF000000u | sample(0) * 0x10101u;
            } else {
                const uint32_t red = sample(t->blueFirst ? 2 : 0), blue = sample(t->blueFirst ? 0 : 2);
                pixel = (t->samples == 4 ? sample(3) << 24 : 0xFF000000u) | red << 16 | sample(1) << 8 | blue;
            }
        }
    }
}

// Decodes one codestream of the file into the pixels; false when it fails.
bool DecodeJxrStream(const uint8_t* bytes, uint32_t offset, uint32_t count, const JxrTarget& target,
                     JxrContainer* container, int format, bool alpha) {
    JxrImage* image = JxrImage::CreateForDecode();
    if (image == nullptr) return false;
    image->SetUserData(const_cast<JxrTarget*>(&target));
    image->SetBlockOutput(StoreJxrBlock);
    const auto width = static_cast<uint32_t>(target.width), height = static_cast<uint32_t>(target.height);
    if (alpha)
        image->ConfigureFromContainer(format, width, height, offset, 0, 0, 1);
    else
        image->ConfigureFromContainer(format, width, height, container->AlphaOffset(0), container->ImageBandPresence(0),
                                      container->AlphaBandPresence(0), 0);
    int32_t status = image->Decode(bytes + offset, static_cast<int32_t>(count), 0);
    if (status == 0) status = image->Status();
    JxrImage::Destroy(image);
    return status == 0;
}

std::unique_ptr<SBitmap> DecodeJpegXr(const uint8_t* bytes, int32_t length) {
    JxrContainer* container = JxrContainer::Create();
    if (container == nullptr) return nullptr;
    std::unique_ptr<SBitmap> bitmap;
    const auto size = static_cast<uint64_t>(length);
    if (container->Parse(bytes, length) == 0 && container->ImageCount() > 0 &&
        ShownJxrFormat(container->PixelFormatIndex(0))) {
        const int format = container->PixelFormatIndex(0);
        const JxrPixelFormat& kind = JxrPixelFormatTable[format];
        const uint32_t width = container->Width(0), height = container->Height(0);
        const uint32_t offset = container->ImageOffset(0), count = container->ImageByteCount(0);
        const uint32_t alphaOffset = container->AlphaOffset(0);
        uint32_t alphaCount = container->AlphaByteCount(0);
        // Some encoders write the end of the alpha data where its byte count belongs.
        if (alphaOffset != 0 && alphaOffset < size && alphaOffset + uint64_t{alphaCount} > size)
            alphaCount = static_cast<uint32_t>(size - alphaOffset);
        if (container->Status() == 0 && SizeAllowed(width, height) && offset + uint64_t{count} <= size &&
            alphaOffset + uint64_t{alphaCount} <= size) {
            std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFF000000u);
            JxrTarget target{
                &pixels,         static_cast<int32_t>(width), static_cast<int32_t>(height), kind.channels, 0,
                BlueFirst(kind), JxrSampleShift(kind)};
            bool ok = DecodeJxrStream(bytes, offset, count, target, container, format, false);
            if (ok && kind.channels == 4 && alphaOffset != 0 && alphaCount != 0) {
                target.samples = 1;
                target.first = 3;
                ok = DecodeJxrStream(bytes, alphaOffset, alphaCount, target, container, format, true);
            }
            bitmap = std::make_unique<SBitmap>();
            if (ok &&
                bitmap->AllocBits(SBitmap::kFormat32Bit, static_cast<int32_t>(width), static_cast<int32_t>(height))) {
                const bool premultiplied = kind.guidLastByte == kJxrPremultipliedBgra;
                uint8_t* rows = bitmap->GetBits();
                for (uint32_t y = 0; y < height; ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<size_t>(y) * bitmap->GetRowBytes());
                    for (uint32_t x = 0; x < width; ++x) {
                        const uint32_t argb = pixels[static_cast<size_t>(y) * width + x];
                        row[x] = premultiplied ? argb : PremultipliedArgb(argb);
                    }
                }
                bitmap->m_hasTransparency = kind.alpha;
            } else {
                bitmap = nullptr;
            }
        }
    }
    JxrContainer::Destroy(container);
    return bitmap;
}

}  // namespace

bool LoadedImage::IsImage(int32_t contentKind) {
    return contentKind == kContentJpeg || contentKind == kContentPng || contentKind == kContentGif ||
           contentKind == kContentJpegXr || contentKind == kContentTexture;
}

std::unique_ptr<SBitmap> LoadedImage::Decode(CorePlayer* player, const uint8_t* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0) return nullptr;
    std::unique_ptr<SBitmap> bitmap;
    switch (ScriptPlayer::SniffContent(bytes, length)) {
    case kContentJpeg: bitmap = DecodeJpeg(bytes, length); break;
    case kContentPng: bitmap = DecodePng(player, bytes, length); break;
    case kContentGif: bitmap = DecodeGif(bytes, length); break;
    case kContentJpegXr: bitmap = DecodeJpegXr(bytes, length); break;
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
