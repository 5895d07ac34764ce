// ETC2 and EAC against Mesa's software renderer: random blocks (every mode appears among them)
// uploaded as compressed textures to llvmpipe over EGL without a display, read back as BGRA.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <vector>

#include "core/texturedecoder/TextureBlockDecoders.h"
#include "testpeers/mesacontext.h"

namespace {

// The blocks uploaded as a compressed texture and read back as BGRA.
std::vector<uint8_t> ReadBack(GLenum format, const std::vector<uint8_t>& blocks, int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, static_cast<GLsizei>(blocks.size()),
                           blocks.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glDeleteTextures(1, &texture);
    return pixels;
}

std::vector<uint8_t> RandomBlocks(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

TEST(Etc2MesaTest, RandomBlocksDecodeAsLlvmpipeReadsThem) {
#ifdef MESA_KEEPS_ITS_OWN
    // Mesa keeps blocks of its own for the life of the process: not ours to report.
    __lsan::ScopedDisabler mesaAllocations;
#endif
    quenth::testpeers::MesaContext mesa;
    ASSERT_TRUE(mesa.current()) << "no EGL context on Mesa's software renderer (tools/install-deps)";
    for (auto [width, height] : {std::pair{64, 64}, std::pair{13, 9}, std::pair{4, 1}}) {
        for (bool withAlpha : {false, true}) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height << (withAlpha ? " RGBA8 EAC" : " RGB8"));
            const size_t blockCount = static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4);
            const auto blocks = RandomBlocks(blockCount * (withAlpha ? 16 : 8), 11 + width);
            const auto theirs =
                ReadBack(withAlpha ? GL_COMPRESSED_RGBA8_ETC2_EAC : GL_COMPRESSED_RGB8_ETC2, blocks, width, height);
            std::vector<uint8_t> ours(theirs.size(), 0xFF);
            DecodeEtc2Blocks(blocks.data(), ours.data(), width, height, withAlpha);
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_EQ(ours[i], theirs[i]) << "pixel " << i / 4 % width << "," << i / 4 / width << " byte " << i % 4;
        }
    }
}

}  // namespace
