#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/Bitmap3D/testing/RecordingContext3D.h"

namespace {

class QuietToplevel : public Context3DToplevel {
public:
    void ThrowRangeError(int32_t) override {}
    void ThrowError(int32_t) override {}
};

const float kScale[3] = {1, 1, 1};

// A context with a valid textured draw recorded, and resources of every kind to pick from.
struct Scene {
    Scene() {
        c.ConfigureBackBuffer(64, 64, 0, true, kScale);
        const std::vector<uint8_t> v = AssemblePixasm("vertex\nmov op, va0\nmov v0, va1"),
                                   f = AssemblePixasm(
                                       "fragment\ntex ft0, v0, fs0 <2d,linear,mipnone,clamp>\nmov oc, ft0");
        program = c.CreateProgram();
        program->UploadChecked(v.data(), v.size(), f.data(), f.size(), nullptr);
        const uint8_t pixel[4] = {};
        for (int i = 0; i < 3; ++i) {
            textures[i] = c.CreateTexture(4 << i, 4, kFormatBgra, i == 2, i == 1 ? 2 : 0);
            if (i != 1) textures[i]->Upload(pixel, 4, kFormatBgra, 1, 1, 0);
        }
        textures[3] = c.CreateCubeTexture(4, kFormatBgra, false, 0);
        textures[4] = c.CreateRectangleTexture(5, 3, kFormatBgra, false);
        textures[5] = c.CreateVideoTexture();
        vertices = c.CreateVertexBuffer(4, 8, 0);
        const uint16_t values[6] = {0, 1, 2, 0, 2, 3};
        indices = c.CreateIndexBuffer(6, 0);
        indices->Upload(values, 0, 6);
        c.SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr);
        c.SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr);
        c.SetProgram(program);
        c.SetTextureAt(0, textures[0], nullptr);
        c.Clear(0, kClearColor | kClearDepth | kClearStencil, true, 0, 0, 0, 1, 1);
    }
    RecordingContext3D c;
    Context3DProgram* program;
    Context3DTextureBase* textures[6];
    Context3DVertexBuffer* vertices;
    Context3DIndexBuffer* indices;
};

}  // namespace

// Any bytes as edits of a valid draw's recorded state: counts, offsets, formats, sampler tokens, scissor,
// targets and bound resources (chosen from the scene's own, never arbitrary pointers); the state is
// validated with and without a toplevel, and the execution queries answer it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scene* scene = new Scene;
    Context3DRenderState s = scene->c.RecordingState();
    s.command = kCommandDraw;
    s.indexBuffer = scene->indices;
    s.numTriangles = 2;
    size_t at = 0;
    auto next = [&]() -> uint32_t {
        uint32_t v = 0;
        for (int i = 0; i < 4 && at < size; ++i) v |= uint32_t(data[at++]) << (8 * i);
        return v;
    };
    while (at + 5 <= size) {
        const uint32_t field = data[at++] % 12;
        const uint32_t value = next();
        const int slot = int(value >> 28) % 16;
        switch (field) {
        case 0: s.numTriangles = int32_t(value); break;
        case 1: s.firstIndex = int32_t(value); break;
        case 2: s.streams[slot].offset = int32_t(value & 0xFFFF) - 64; break;
        case 3:
            s.streams[slot].format = int32_t(value & 0x7F);
            s.streams[slot].buffer = value & 0x80 ? scene->vertices : nullptr;
            break;
        case 4: s.samplerTokens[slot] ^= uint64_t(value) << (value & 32); break;
        case 5: s.samplerTextures[slot] = value & 7 ? scene->textures[(value >> 3) % 6] : nullptr; break;
        case 6:
            s.scissorX = int32_t(value & 0xFF) - 128, s.scissorY = int32_t(value >> 8 & 0xFF) - 128,
            s.scissorWidth = int32_t(value >> 16 & 0xFF) - 16, s.scissorHeight = int32_t(value >> 24) - 16;
            break;
        case 7: {
            Context3DColorOutput& out = s.colorOutputs[slot % 4];
            out.texture = value & 1 ? scene->textures[(value >> 1) % 6] : nullptr;
            out.surfaceSelector = int32_t(value >> 4 & 7);
            out.target = {int32_t(value >> 8 & 63),
                          int32_t(value >> 14 & 63),
                          uint8_t(value >> 20 & 1),
                          uint8_t(value >> 21 & 7),
                          1,
                          1};
            break;
        }
        case 8: s.program = value & 1 ? scene->program : nullptr; break;
        case 9: s.culling = int32_t(value % 4), s.writeMask = uint8_t(value >> 8); break;
        case 10:
            s.stencilBack = {int32_t(value & 7), int32_t(value >> 3 & 7), int32_t(value >> 6 & 7),
                             int32_t(value >> 9 & 7)};
            break;
        default:
            s.backBuffer.width = int32_t(value & 127), s.backBuffer.depthAndStencil = uint8_t(value >> 8 & 1);
            break;
        }
    }
    Context3DRenderState copy = s;
    QuietToplevel toplevel;
    const bool quiet = scene->c.ValidateDraw(s, nullptr);
    const bool raised = scene->c.ValidateDraw(copy, &toplevel);
    if (quiet != raised) __builtin_trap();
    (void)Context3D::IsNoOpCommand(s);
    (void)Context3D::GetStencilMode(s);
    return 0;
}
