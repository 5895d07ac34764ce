// The loader's DXT1 and DXT5 decoding against Mesa's software renderer: random blocks uploaded as
// S3TC textures to llvmpipe over EGL without a display, read back as BGRA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/quartex/QuartexDxtDecode.h"
#include "testpeers/mesacontext.h"

namespace {

std::vector<uint32_t> ReadBack(GLenum format, const std::vector<uint8_t>& blocks, int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, static_cast<GLsizei>(blocks.size()),
                           blocks.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glDeleteTextures(1, &texture);
    return pixels;
}

// Random blocks, and blocks whose two colours (and alphas) are ordered both ways, so that every
// palette form appears.
TEST(QuartexDxtMesaTest, RandomBlocksDecodeAsLlvmpipeReadsThem) {
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaAllocations;
#endif
    quenth::testpeers::MesaContext mesa;
    ASSERT_TRUE(mesa.current()) << "no EGL context on Mesa's software renderer (tools/install-deps)";
    std::mt19937 random(139);
    for (bool dxt5 : {false, true})
        for (auto [width, height] : {std::pair{256, 256}, std::pair{4, 4}}) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height << (dxt5 ? " DXT5" : " DXT1"));
            const size_t blockBytes = dxt5 ? 16 : 8;
            std::vector<uint8_t> blocks(size_t(width / 4) * size_t(height / 4) * blockBytes);
            for (uint8_t& b : blocks) b = uint8_t(random());
            const auto theirs = ReadBack(dxt5 ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                                         blocks, width, height);
            std::vector<uint32_t> ours(theirs.size(), 0);
            QuartexDecodeDxtLevel(blocks.data(), uint32_t(width), uint32_t(height), dxt5, ours.data());
            // End points (and black, 0 and 255) are Mesa's exactly; a colour or alpha between the
            // end points may differ from Mesa's: the decoders round the thirds, sevenths and
            // fifths differently.
            int maxStep[4] = {};
            size_t differing = 0;
            for (size_t i = 0; i < ours.size(); ++i) {
                const size_t x = i % size_t(width), y = i / size_t(width);
                const uint8_t* block = blocks.data() + ((y / 4) * size_t(width / 4) + x / 4) * blockBytes;
                const uint8_t* colourHalf = dxt5 ? block + 8 : block;
                const uint32_t indices = uint32_t(colourHalf[4]) | uint32_t(colourHalf[5]) << 8 |
                                         uint32_t(colourHalf[6]) << 16 | uint32_t(colourHalf[7]) << 24;
                const uint32_t index = (indices >> (2 * ((y % 4) * 4 + x % 4))) & 3;
                const bool endPoint =
                    index < 2 || (!dxt5 && index == 3 &&
                                  (colourHalf[0] | colourHalf[1] << 8) <= (colourHalf[2] | colourHalf[3] << 8));
                // The alpha's index, and whether it names an end point (or 0 or 255 of the six-step form).
                uint64_t alphaBits = 0;
                for (int k = 0; k < 6; ++k) alphaBits |= uint64_t(block[2 + k]) << (8 * k);
                const uint32_t alphaIndex = uint32_t(alphaBits >> (3 * ((y % 4) * 4 + x % 4))) & 7;
                const bool alphaEndPoint = !dxt5 || alphaIndex < 2 || (block[0] <= block[1] && alphaIndex >= 6);
                if (ours[i] != theirs[i]) ++differing;
                for (int c = 0; c < 4; ++c) {
                    const int step = std::abs(int((ours[i] >> (8 * c)) & 0xFF) - int((theirs[i] >> (8 * c)) & 0xFF));
                    maxStep[c] = std::max(maxStep[c], step);
                    if (c == 3 ? alphaEndPoint : endPoint)
                        ASSERT_EQ(step, 0) << "pixel " << x << "," << y << " channel " << c << std::hex << ": ours "
                                           << ours[i] << ", Mesa " << theirs[i];
                }
            }
            std::printf(
                "%s %dx%d: %zu of %zu pixels differ from Mesa; largest steps (blue, green, red, alpha) %d %d %d %d\n",
                dxt5 ? "DXT5" : "DXT1", width, height, differing, ours.size(), maxStep[0], maxStep[1], maxStep[2],
                maxStep[3]);
            // Mesa's sevenths and fifths of alpha come out up to two steps from the rounded ones.
            const int allowed[4] = {1, 1, 1, 2};
            for (int c = 0; c < 4; ++c) EXPECT_LE(maxStep[c], allowed[c]) << "channel " << c;
        }
}

}  // namespace
