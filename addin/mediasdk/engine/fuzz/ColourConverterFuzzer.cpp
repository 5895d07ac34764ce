// Converter calls with arbitrary sizes, strides, formats and coordinates over planes exactly as
// large as the picture's record says: every read must stay inside them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediasdk/engine/video/ColourConverter.h"

using namespace mediasdk;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    int32_t next(int32_t lo, int32_t hi) {
        uint32_t v = 0;
        for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) v = v << 8 | *data;
        return lo + int32_t(v % uint32_t(hi - lo + 1));
    }
};

class FuzzPicture : public VideoFrameBase {
public:
    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    int32_t getDisplayWidth() const override { return width; }
    int32_t getDisplayHeight() const override { return height; }
    int32_t getFormat() const override { return format; }
    bool isHardwareFrame() const override { return false; }
    void setCrop(const int32_t*) override {}
    void setCropValues(int32_t, int32_t, int32_t, int32_t) override {}
    const int32_t* getCrop() const override { return nullptr; }
    const FramePlanes* planes() const override { return &record; }
    bool copyFrom(const FramePlanes*) override { return false; }
    bool wrap(const FramePlanes*) override { return false; }
    int32_t width = 0, height = 0, format = 1;
    FramePlanes record;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    static const int32_t kFormats[] = {1, 2, 3, 9};
    FuzzPicture picture;
    picture.format = kFormats[in.next(0, 3)];
    picture.width = in.next(0, 64);
    picture.height = in.next(0, 64);
    picture.record.yStride = in.next(0, 70);
    picture.record.uStride = in.next(0, 70);
    picture.record.vStride = in.next(0, 70);
    picture.record.rows = in.next(0, 64);
    const bool fullHeight = picture.format == kFrameFullHeightChroma;
    const int32_t chromaRows = fullHeight ? picture.record.rows : (picture.record.rows + 1) / 2;
    std::vector<uint8_t> y(size_t(picture.record.yStride) * picture.record.rows, 0x80);
    std::vector<uint8_t> u(size_t(picture.record.uStride) * chromaRows, 0x40);
    std::vector<uint8_t> v(size_t(picture.record.vStride) * chromaRows, 0xC0);
    // Planes exactly as large as the record says; an empty one is no plane at all.
    picture.record.y = y.empty() ? nullptr : y.data();
    picture.record.u = u.empty() ? nullptr : u.data();
    picture.record.v = v.empty() ? nullptr : v.data();
    ColourConverter converter;
    converter.setMatrix(in.next(-1, 5), in.next(0, 1) != 0);
    std::vector<uint32_t> out(200);
    for (int call = 0; call < 8 && in.size > 0; ++call) {
        const int32_t x = in.next(-100, 100), row = in.next(-100, 100), count = in.next(-5, 200);
        converter.convertRow(&picture, out.data(), x, row, count);
    }
    return 0;
}
