#include "platformplayer/cursors/CursorFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

constexpr uint16_t kCursorType = 2;
constexpr size_t kDirectoryBytes = 6;
constexpr size_t kEntryBytes = 16;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint16_t kBitsPerPixel = 32;
constexpr uint32_t kUncompressed = 0;
constexpr uint8_t kPngSignature[4] = {0x89, 'P', 'N', 'G'};
constexpr uint32_t kAlphaMask = 0xFF000000u;
// The header's image size, resolutions and palette counts, unused for 32-bit images.
constexpr int kUnusedHeaderWords = 5;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xFFFFu);
    Put16(out, value >> 16);
}

// Mask rows are padded to whole 32-bit words.
size_t MaskRowBytes(int32_t width) { return (static_cast<size_t>(width) + 31) / 32 * 4; }

bool Fail(std::string* error, const char* reason) {
    if (error != nullptr) *error = reason;
    return false;
}

}  // namespace

std::vector<uint32_t> CursorImage::Premultiplied() const {
    std::vector<uint32_t> out(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t pixel = argb[i];
        const uint32_t alpha = pixel >> 24;
        uint32_t result = pixel & kAlphaMask;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t channel = (pixel >> shift & 0xFFu) * alpha;
            result |= ((channel + 127) / 255) << shift;
        }
        out[i] = result;
    }
    return out;
}

bool CursorFile::Read(const uint8_t* data, size_t size, CursorImage* image, std::string* error) {
    if (data == nullptr || image == nullptr) return Fail(error, "no cursor data");
    if (size > kMaxFileBytes) return Fail(error, "cursor file too large");
    if (size < kDirectoryBytes + kEntryBytes) return Fail(error, "cursor file truncated in its directory");
    if (U16(data) != 0 || U16(data + 2) != kCursorType) return Fail(error, "not a cursor file");
    if (U16(data + 4) == 0) return Fail(error, "cursor file has no image");
    const uint8_t* entry = data + kDirectoryBytes;
    const int32_t width = entry[0] == 0 ? kMaxSide : entry[0];
    const int32_t height = entry[1] == 0 ? kMaxSide : entry[1];
    const int32_t hotSpotX = U16(entry + 4);
    const int32_t hotSpotY = U16(entry + 6);
    const uint32_t length = U32(entry + 8);
    const uint32_t offset = U32(entry + 12);
    if (offset > size || length > size - offset) return Fail(error, "cursor image lies outside the file");
    if (hotSpotX >= width || hotSpotY >= height) return Fail(error, "cursor hot spot outside its image");
    const uint8_t* bits = data + offset;
    if (length >= sizeof kPngSignature && std::equal(kPngSignature, kPngSignature + sizeof kPngSignature, bits))
        return Fail(error, "PNG cursor images are not read");
    if (length < kInfoHeaderBytes || U32(bits) != kInfoHeaderBytes) return Fail(error, "cursor image header not a DIB");
    const auto dibWidth = static_cast<int32_t>(U32(bits + 4));
    const auto dibHeight = static_cast<int32_t>(U32(bits + 8));
    // The DIB's height counts the colour rows and the mask rows.
    if (dibWidth != width || dibHeight != 2 * height) return Fail(error, "cursor image size differs from its entry");
    if (U16(bits + 12) != 1 || U16(bits + 14) != kBitsPerPixel)
        return Fail(error, "only 32-bit cursor images are read");
    if (U32(bits + 16) != kUncompressed) return Fail(error, "compressed cursor images are not read");
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t colourBytes = pixels * 4;
    const size_t maskBytes = MaskRowBytes(width) * static_cast<size_t>(height);
    if (length - kInfoHeaderBytes < colourBytes + maskBytes) return Fail(error, "cursor image truncated");
    const uint8_t* colour = bits + kInfoHeaderBytes;
    const uint8_t* mask = colour + colourBytes;

    std::vector<uint32_t> argb(pixels);
    bool anyAlpha = false;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* source = colour + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width) * 4;
        for (int32_t x = 0; x < width; ++x, source += 4) {
            const uint32_t pixel = U32(source);  // B, G, R, A in the file: 0xAARRGGBB read little-endian
            argb[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)] = pixel;
            anyAlpha = anyAlpha || (pixel & kAlphaMask) != 0;
        }
    }
    // An image whose colour has no alpha at all is shaped by its mask (a set bit is clear).
    if (!anyAlpha) {
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* source = mask + static_cast<size_t>(height - 1 - row) * MaskRowBytes(width);
            for (int32_t x = 0; x < width; ++x) {
                uint32_t& pixel = argb[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)];
                const bool clear = (source[x / 8] >> (7 - x % 8) & 1) != 0;
                pixel = clear ? 0 : pixel | kAlphaMask;
            }
        }
    }
    image->width = width;
    image->height = height;
    image->hotSpotX = hotSpotX;
    image->hotSpotY = hotSpotY;
    image->argb = std::move(argb);
    return true;
}

bool CursorFile::ReadFile(const std::string& path, CursorImage* image, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cursor file missing");
    std::vector<uint8_t> bytes;
    bytes.reserve(4096);
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > kMaxFileBytes) return Fail(error, "cursor file too large");
    }
    return Read(bytes.data(), bytes.size(), image, error);
}

std::vector<uint8_t> CursorFile::Write(const CursorImage& image) {
    const int32_t width = image.width, height = image.height;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || image.hotSpotX < 0 ||
        image.hotSpotY < 0 || image.hotSpotX >= width || image.hotSpotY >= height ||
        image.argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return {};
    const size_t maskRow = MaskRowBytes(width);
    const size_t bytesInImage = kInfoHeaderBytes + image.argb.size() * 4 + maskRow * static_cast<size_t>(height);
    std::vector<uint8_t> out;
    out.reserve(kDirectoryBytes + kEntryBytes + bytesInImage);
    Put16(&out, 0);
    Put16(&out, kCursorType);
    Put16(&out, 1);
    out.push_back(static_cast<uint8_t>(width == kMaxSide ? 0 : width));
    out.push_back(static_cast<uint8_t>(height == kMaxSide ? 0 : height));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(&out, static_cast<uint32_t>(image.hotSpotX));
    Put16(&out, static_cast<uint32_t>(image.hotSpotY));
    Put32(&out, static_cast<uint32_t>(bytesInImage));
    Put32(&out, static_cast<uint32_t>(kDirectoryBytes + kEntryBytes));
    Put32(&out, kInfoHeaderBytes);
    Put32(&out, static_cast<uint32_t>(width));
    Put32(&out, static_cast<uint32_t>(2 * height));
    Put16(&out, 1);
    Put16(&out, kBitsPerPixel);
    Put32(&out, kUncompressed);
    for (int i = 0; i < kUnusedHeaderWords; ++i) Put32(&out, 0);
    for (int32_t row = height - 1; row >= 0; --row)
        for (int32_t x = 0; x < width; ++x)
            Put32(&out, image.argb[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
    for (int32_t row = height - 1; row >= 0; --row) {
        std::vector<uint8_t> bits(maskRow, 0);
        for (int32_t x = 0; x < width; ++x)
            if ((image.argb[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)] &
                 kAlphaMask) == 0)
                bits[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80u >> (x % 8));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}
