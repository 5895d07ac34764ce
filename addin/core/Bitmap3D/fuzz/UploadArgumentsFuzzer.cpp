#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Bitmap3D/testing/RecordingContext3D.h"

// Any bytes as the arguments of uploads: ranges marked uploaded in a buffer's pending list, index
// uploads of 16- and 32-bit values, and pixel conversions and row copies over a source buffer exactly as
// large as the arguments say. The pending list must stay ascending and inside the buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RecordingContext3D* context = new RecordingContext3D;
    size_t at = 0;
    auto next = [&]() -> int32_t {
        uint32_t v = 0;
        for (int i = 0; i < 4 && at < size; ++i) v |= uint32_t(data[at++]) << (8 * i);
        return int32_t(v);
    };
    UninitializedRanges ranges;
    ranges.Reset(next() & 0xFFFF);
    Context3DIndexBuffer* indices = context->CreateIndexBuffer(1 + (next() & 0xFF), 0);
    std::vector<uint32_t> words(64);
    for (uint32_t& w : words) w = uint32_t(next());
    while (at < size) {
        const int32_t kind = next() & 3, a = next(), b = next();
        const uint32_t bits = uint32_t(b);
        if (kind == 0) {
            ranges.MarkUploaded(a, b);
            int32_t last = 0;
            for (const UninitializedRanges::Range& r : ranges.Ranges()) {
                if (r.start < last || r.end <= r.start || r.end > ranges.Count()) __builtin_trap();
                last = r.end;
            }
        } else if (kind == 1) {
            // The source holds 64 values; the range is checked against the buffer before anything is read.
            const int32_t count = b & 63;
            std::vector<uint16_t> shorts(words.begin(), words.end());
            indices->Upload(shorts.data(), a, count);
            indices->UploadFromWords(words.data(), a, count);
        } else {
            const int32_t width = a & 63, height = (a >> 8) & 63, formats[] = {1, 2, 3, 4, 5, 7, 9, 10, 6};
            const int32_t source = b & 1 ? 1 : (b & 2 ? 9 : 10);
            const int32_t destination = source == 1 ? formats[(bits >> 2) % 9] : 1;
            const int32_t bpp = source == 1 ? 4 : 2;
            const int32_t rowBytes = width * bpp + int32_t(bits >> 8 & 15);
            std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(height) + 1, uint8_t(bits >> 16));
            int32_t outRow = 0;
            Context3DTexture* t = context->CreateTexture(4, 4, destination, false, 0);
            std::free(Context3DTextureBase::ConvertPixels(*t, pixels.data(), source, rowBytes, width, height,
                                                          destination, outRow));
            t->Release();
            const int32_t pad = int32_t(bits >> 12 & 7), padRows = int32_t(bits >> 24 & 3);
            std::vector<uint8_t> out(size_t(width * 4 + pad * 4) * size_t(height + padRows) + 1);
            if (source == 1)
                Context3DTextureBase::CopyRows(pixels.data(), 4, rowBytes, width * 4 + pad * 4, width, height, pad,
                                               padRows, out.data(), (bits >> 20 & 1) != 0);
        }
    }
    indices->Release();
    return 0;
}
