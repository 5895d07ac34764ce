#include <cstddef>
#include <cstdint>

#include "core/saffron/DfHintOutline.h"
#include "core/saffron/SaffronShapeFont.h"

// The first byte gives the flags and the glyph count, the second the code asked for (and the size
// the outline is hinted at); the rest is the font's glyph data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    SaffronShapeFont font;
    font.flags = static_cast<uint8_t>(data[0] & 0x0C);
    font.glyphCount = 1u + (data[0] & 0x03);
    font.recordKind = (data[0] & 0x10) != 0 ? 75 : 48;
    font.data = data + 2;
    font.length = size - 2;
    SaffronShapeOutline out;
    SaffronOutlineFromShapes(font, data[1], &out);
    // The outline hinted as the rasterizer hints it, at a size the second byte gives.
    DfHintOutline(out.points, 1.0f + static_cast<float>(data[1] % 64));
    bool abort = false;
    SaffronShapeFontDigest(font, &abort);
    return 0;
}
