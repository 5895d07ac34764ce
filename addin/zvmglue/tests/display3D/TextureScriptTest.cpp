// Textures from compiled script: the creators' and uploads' checks in their order over the
// recording back-end, a rectangle texture whose upload fails, and a textured quad drawn by the
// OpenGL back-end on llvmpipe whose read-back equals the texels a nearest sampler picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "Stage3DRecords.h"
#include "TelemetryTestDoubles.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/Bitmap3D/testing/RecordingContext3D.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/telemetry/TelemetryConfig.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"
#include "platform/generic/stage3dgl/Context3DSwift.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"
#include "zvmglue/display3D/Context3DGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

int32_t g_profile = 1;

// The assembled program as hex digits, for the script's code() to turn back into bytes.
std::string AssemblePixasmHex(const char* text) {
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : AssemblePixasm(text)) hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex;
}

// A rectangle texture whose uploads fail when the first byte is 0xEE, as a device refusing them.
class RefusingRectangle final : public Context3DRectangleTexture {
public:
    using Context3DRectangleTexture::Context3DRectangleTexture;
    bool Realize() override { return true; }
    bool Upload(const uint8_t* pixels, int32_t, int32_t, int32_t, int32_t, uint32_t) override {
        if (pixels == nullptr || pixels[0] == 0xEE) return false;
        m_notLoaded = 0;
        return true;
    }
};

class RefusingRectangleContext3D final : public RecordingContext3D {
public:
    using RecordingContext3D::RecordingContext3D;
    Context3DRectangleTexture* CreateRectangleTexture(int32_t width, int32_t height, int32_t format, bool) override {
        auto* t = new RefusingRectangle(this);
        RegisterResource(t);
        t->m_width = width;
        t->m_height = height;
        t->m_format = t->m_requestedFormat = format;
        return t;
    }
};

Context3D* MakeRecording(int32_t profile) { return new RefusingRectangleContext3D(profile < 0 ? g_profile : profile); }

const char* const kPrelude =
    "import zorvel.display.BitmapData;\n"
    "import zorvel.display3D.Context3D;\n"
    "import zorvel.display3D.IndexBuffer3D;\n"
    "import zorvel.display3D.VertexBuffer3D;\n"
    "import zorvel.display3D.Program3D;\n"
    "import zorvel.display3D.textures.Texture;\n"
    "import zorvel.display3D.textures.CubeTexture;\n"
    "import zorvel.display3D.textures.RectangleTexture;\n"
    "import zorvel.geom.Matrix3D;\n"
    "import zorvel.geom.Rectangle;\n"
    "import zorvel.utils.ByteArray;\n"
    "function kind(e: Error): String {\n"
    "  if (e is RangeError) return 'RangeError';\n"
    "  if (e is ArgumentError) return 'ArgumentError';\n"
    "  if (e is TypeError) return 'TypeError';\n"
    "  return 'Error';\n"
    "}\n"
    "function check(name: String, f: Function): void {\n"
    "  try { f(); trace(name, 'ok'); } catch (e: Error) { trace(name, kind(e), e.errorID); }\n"
    "}\n"
    "function bytes(n: int, first: int = 1): ByteArray {\n"
    "  var b: ByteArray = new ByteArray(); b.endian = 'littleEndian';\n"
    "  for (var i: int = 0; i < n; ++i) b.writeByte(i == 0 ? first : i); return b;\n"
    "}\n"
    "function code(hex: String): ByteArray {\n"
    "  var b: ByteArray = new ByteArray(); b.endian = 'littleEndian';\n"
    "  for (var i: int = 0; i < hex.length; i += 2) b.writeByte(parseInt(hex.substr(i, 2), 16));\n"
    "  return b;\n"
    "}\n"
    "var c: Context3D = new Context3D();\n";

ScriptRun RunTextures(Context3DSource source, const std::string& body, int32_t dwzVersion = 0,
                      const std::function<void(PlayerZvmCore*)>& before = {},
                      const std::function<void(PlayerZvmCore*)>& after = {}) {
    SetContext3DSource(source);
    ScriptRunOptions options;
    options.dwzVersion = dwzVersion;
    options.before = before;
    options.after = after;
    ScriptRun run = RunPrograms({std::string(kPrelude) + body}, options);
    SetContext3DSource(nullptr);
    return run;
}

struct Case {
    const char* call;
    const char* outcome;
};

// Each call runs as `check`'s function; the outcomes are the lines in order.
void ExpectOutcomes(const std::string& setup, const std::vector<Case>& cases, int32_t dwzVersion = 0) {
    std::string body = setup;
    std::vector<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "c" + std::to_string(i);
        body += "check('" + name + "', function(): void { " + cases[i].call + "; });\n";
        expected.push_back(name + " " + cases[i].outcome);
    }
    ScriptRun run = RunTextures(&MakeRecording, body, dwzVersion);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), expected.size()) << body;
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(run.lines[i], expected[i]) << cases[i].call;
}

TEST(TextureScript, CreatorsCheckInOrder) {
    ExpectOutcomes("", {
                           {"c.createTexture(256, 256, 'bgra', false)", "ok"},
                           {"c.createTexture(256, 100, 'bgra', false)", "ArgumentError 3682"},
                           {"c.createTexture(0, 64, 'bgra', false)", "ArgumentError 3681"},
                           // The format is looked up before the sizes are checked.
                           {"c.createTexture(0, 64, 'rgb', false)", "ArgumentError 2008"},
                           {"c.createTexture(64, 64, null, false)", "TypeError 2007"},
                           // Baseline contexts allow 2048.
                           {"c.createTexture(4096, 64, 'bgra', false)", "ArgumentError 3683"},
                           {"c.createTexture(256, 256, 'bgra', true, 9)", "ArgumentError 3711"},
                           {"c.createTexture(256, 256, 'bgra', true, 8)", "ok"},
                           {"c.createTexture(256, 256, 'bgra', true, -1)", "Error 2004"},
                           {"c.createTexture(2, 2, 'compressed', false)", "ArgumentError 3745"},
                           {"c.createTexture(64, 64, 'rgbaHalfFloat', false)", "ArgumentError 3759"},
                           {"c.createCubeTexture(2048, 'bgra', false)", "ArgumentError 3705"},
                           {"c.createCubeTexture(48, 'bgra', false)", "ArgumentError 3682"},
                           {"c.createCubeTexture(0, 'bgra', false)", "ArgumentError 3681"},
                           {"c.createCubeTexture(64, 'bgra', false, 7)", "ArgumentError 3711"},
                           {"c.createCubeTexture(64, 'compressedAlpha', false)", "ok"},
                           {"c.createRectangleTexture(100, 30, 'bgra', false)", "ok"},
                           {"c.createRectangleTexture(100, 30, 'compressed', false)", "ArgumentError 3762"},
                           {"c.createRectangleTexture(100, 0, 'bgra', false)", "ArgumentError 3681"},
                           {"c.createRectangleTexture(3000, 30, 'bgra', false)", "ArgumentError 3766"},
                           {"c.dispose(); c.createTexture(64, 64, 'bgra', false)", "Error 3694"},
                       });
}

TEST(TextureScript, BaselineConstrainedHasNoRectangleTextures) {
    g_profile = 0;
    ExpectOutcomes("", {{"c.createRectangleTexture(64, 64, 'bgra', false)", "Error 3782"}}, 30);
    ExpectOutcomes("", {{"c.createRectangleTexture(64, 64, 'bgra', false)", "Error 3765"}}, 29);
    g_profile = 1;
}

TEST(TextureScript, UploadsCheckInOrder) {
    ExpectOutcomes("var t: Texture = c.createTexture(256, 256, 'bgra', false);\n"
                   "var small: Texture = c.createTexture(4, 2, 'bgra', false);\n"
                   "var cube: CubeTexture = c.createCubeTexture(4, 'bgra', false);\n"
                   "var block: Texture = c.createTexture(8, 8, 'compressed', false);\n"
                   "var bmp: BitmapData = new BitmapData(256, 256, true, 0xff204060);\n"
                   "var gone: BitmapData = new BitmapData(4, 4); gone.dispose();\n",
                   {
                       {"t.uploadFromBitmapData(bmp)", "ok"},
                       {"t.uploadFromBitmapData(null)", "TypeError 2007"},
                       {"t.uploadFromBitmapData(gone, 1)", "ArgumentError 2015"},
                       // 256 has 9 levels: level 9 is refused under the strict mip level switch.
                       {"t.uploadFromBitmapData(bmp, 9)", "ArgumentError 3674"},
                       // Level 7 of 256 x 256 is 2 x 2: 16 bytes after the offset, not one less.
                       {"t.uploadFromByteArray(bytes(19), 3, 7)", "ok"},
                       {"t.uploadFromByteArray(bytes(18), 3, 7)", "RangeError 3669"},
                       {"small.uploadFromByteArray(bytes(32), 0)", "ok"},
                       {"small.uploadFromByteArray(bytes(33), 2)", "RangeError 3669"},
                       {"small.uploadFromByteArray(bytes(32), 32)", "RangeError 3669"},
                       // 4 x 2 has 3 levels; the mip level is checked before the bytes.
                       {"small.uploadFromByteArray(bytes(32), 32, 3)", "ArgumentError 3674"},
                       // Level 2 of 4 x 2 is 1 x 1.
                       {"small.uploadFromByteArray(bytes(4), 0, 2)", "ok"},
                       {"small.uploadFromByteArray(null, 0)", "TypeError 2007"},
                       {"cube.uploadFromByteArray(bytes(64), 0, 5)", "ok"},
                       {"cube.uploadFromByteArray(bytes(64), 0, 6)", "ArgumentError 3673"},
                       {"cube.uploadFromBitmapData(bmp, 6)", "ArgumentError 3673"},
                       {"cube.uploadFromBitmapData(bmp, 0, 4)", "ArgumentError 3674"},
                       // A block-format texture takes 32-bit pixels.
                       {"block.uploadFromByteArray(bytes(256), 0)", "ok"},
                       {"block.uploadFromByteArray(bytes(255), 0)", "RangeError 3669"},
                       {"t.dispose(); t.uploadFromBitmapData(bmp, 40)", "ok"},
                       {"t.uploadFromByteArray(null, 0)", "TypeError 2007"},
                       {"t.dispose()", "ok"},
                       {"c.dispose(); small.uploadFromByteArray(bytes(32), 0)", "Error 3694"},
                       {"cube.uploadFromBitmapData(bmp, 9)", "Error 3694"},
                   });
}

TEST(TextureScript, BindingsAndRenderTargetsCheckTheirArguments) {
    ExpectOutcomes("var t: Texture = c.createTexture(64, 64, 'bgra', true);\n"
                   "var cube: CubeTexture = c.createCubeTexture(64, 'bgra', true);\n"
                   "var r: RectangleTexture = c.createRectangleTexture(64, 32, 'bgra', true);\n",
                   {
                       {"c.setTextureAt(0, t)", "ok"},
                       {"c.setTextureAt(1, cube)", "ok"},
                       {"c.setTextureAt(2, r)", "ok"},
                       {"c.setTextureAt(3, null)", "ok"},
                       {"c.setTextureAt(16, t)", "RangeError 2006"},
                       {"c.setRenderToTexture(t, true)", "ok"},
                       {"c.setRenderToTexture(t, false, 0, 1)", "ArgumentError 3771"},
                       {"c.setRenderToTexture(r, false, 0, 1)", "ArgumentError 3773"},
                       {"c.setRenderToTexture(cube, false, 0, 5)", "ok"},
                       {"c.setRenderToTexture(cube, false, 0, 6)", "ArgumentError 3772"},
                       {"c.setRenderToTexture(t, false, 0, 0, 4)", "ArgumentError 3770"},
                       {"c.setRenderToTexture(t, false, 0, 0, 1)", "ArgumentError 3724"},
                       {"c.setRenderToTexture(null)", "ok"},
                       {"c.setScissorRectangle(new Rectangle(1.4, 2.6, 10, 10))", "ok"},
                       {"c.setScissorRectangle(null)", "ok"},
                   });
    ExpectOutcomes("var t: Texture = c.createTexture(64, 64, 'bgra', true);\n",
                   {{"c.setRenderToTexture(t, false, 0, 0, 1)", "ArgumentError 3779"}}, 30);
}

// A failed rectangle upload raises nothing but leaves the texture unloaded, so that a draw
// sampling it is refused as for a texture never uploaded.
TEST(TextureScript, FailedRectangleUploadLeavesTheTextureUnloaded) {
    const std::string vertex = AssemblePixasmHex("vertex\nmov op, va0\nmov v0, va0");
    const std::string fragment =
        AssemblePixasmHex("fragment\ntex ft0, v0, fs0 <2d,nearest,mipnone,clamp>\nmov oc, ft0");
    ScriptRun run = RunTextures(
        &MakeRecording, "c.enableErrorChecking = true;\n"
                        "c.configureBackBuffer(32, 32, 0);\n"
                        "var p: Program3D = c.createProgram();\n"
                        "p.upload(code('" +
                            vertex + "'), code('" + fragment +
                            "'));\n"
                            "var vb: VertexBuffer3D = c.createVertexBuffer(3, 4);\n"
                            "vb.uploadFromVector(Vector.<Number>([-1,-1,0,1, 1,-1,0,1, 0,1,0,1]), 0, 3);\n"
                            "var ib: IndexBuffer3D = c.createIndexBuffer(3);\n"
                            "ib.uploadFromVector(Vector.<uint>([0, 1, 2]), 0, 3);\n"
                            "var r: RectangleTexture = c.createRectangleTexture(4, 4, 'bgra', false);\n"
                            "c.setProgram(p); c.setVertexBufferAt(0, vb, 0, 'float4'); c.setTextureAt(0, r);\n"
                            "c.clear();\n"
                            "check('good upload', function(): void { r.uploadFromByteArray(bytes(64), 0); });\n"
                            "check('draw', function(): void { c.drawTriangles(ib); });\n"
                            "check('failed upload', function(): void { r.uploadFromByteArray(bytes(64, 0xEE), 0); "
                            "});\n"
                            "check('draw after', function(): void { c.drawTriangles(ib); });\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"good upload ok", "draw ok", "failed upload ok", "draw after Error 3700"}));
}

// An embedding that fixes depth and stencil refuses a back buffer asking for the other setting,
// before anything else is looked at (even a disposed context answers 3709 first).
TEST(TextureScript, FixedDepthAndStencilRefusesTheOtherSetting) {
    const std::string body = "check('fixed', function(): void { c.configureBackBuffer(64, 64, 0, true); });\n"
                             "check('other', function(): void { c.configureBackBuffer(64, 64, 0, false); });\n"
                             "c.dispose();\n"
                             "check('disposed', function(): void { c.configureBackBuffer(64, 64, 0, false); });\n";
    ScriptRun run = RunTextures(&MakeRecording, body, 0,
                                [](PlayerZvmCore* core) { core->player()->SetFixedDepthAndStencil(true, true, true); });
    EXPECT_EQ(run.lines, (std::vector<std::string>{"fixed ok", "other Error 3709", "disposed Error 3709"}));
    // Either switch alone fixes nothing.
    run = RunTextures(&MakeRecording, body, 0,
                      [](PlayerZvmCore* core) { core->player()->SetFixedDepthAndStencil(false, true, true); });
    EXPECT_EQ(run.lines, (std::vector<std::string>{"fixed ok", "other ok", "disposed Error 3694"}));
}

// Distinct texels on a 32 x 32 back buffer: every output pixel's centre falls well inside texel
// (x * n / 32, y * n / 32) of an n x n texture, so a nearest sampler picks exactly that one.
uint32_t Texel(int32_t tx, int32_t ty) {
    return 0xff000000u | uint32_t(0x10 + 0x30 * tx) << 16 | uint32_t(0x20 + 0x30 * ty) << 8 | uint32_t(0x80 + 8 * tx);
}
// One colour per 4 x 4 block, each exact in 5-6-5 bits, so that DXT1 keeps it exactly.
uint32_t BlockTexel(int32_t tx, int32_t ty) {
    static const uint32_t kColors[4] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu};
    return kColors[(tx / 4) + 2 * (ty / 4)];
}

// Draws an n x n texture of the format, uploaded from a BitmapData, over the whole back buffer and
// answers the script's count of pixels that differ from the texel under them, with two corners.
// The sampler names the format of a block texture (samplerFormat 1 for DXT1).
std::string DrawTexturedQuad(int32_t n, const char* format, int32_t samplerFormat, uint32_t (*texel)(int32_t, int32_t),
                             const std::string& upload = "t.uploadFromBitmapData(src);\n",
                             Context3DSource backEnd = &NewHeadlessContext3DOpenGL) {
    const std::string vertex = AssemblePixasmHex("vertex\nmov op, va0\nmov v0, va1");
    const std::string sampler =
        "fragment\ntex ft0, v0, fs0 <2d,nearest,mipnone,clamp,format=" + std::to_string(samplerFormat) +
        ">\nmov oc, ft0";
    const std::string fragment = AssemblePixasmHex(sampler.c_str());
    std::string texels;
    for (int32_t ty = 0; ty < n; ++ty)
        for (int32_t tx = 0; tx < n; ++tx)
            texels += "src.setPixel32(" + std::to_string(tx) + ", " + std::to_string(ty) + ", " +
                      std::to_string(texel(tx, ty)) + ");\n";
    const std::string size = std::to_string(n), shift = std::to_string(5 - __builtin_ctz(uint32_t(n)));
    ScriptRun run =
        RunTextures(backEnd, "c.enableErrorChecking = true;\n"
                             "c.configureBackBuffer(32, 32, 0, false);\n"
                             "var src: BitmapData = new BitmapData(" +
                                 size + ", " + size + ", true, 0);\n" + texels + "var t: Texture = c.createTexture(" +
                                 size + ", " + size + ", '" + format + "', false);\n" + upload +
                                 "var p: Program3D = c.createProgram();\n"
                                 "p.upload(code('" +
                                 vertex + "'), code('" + fragment +
                                 "'));\n"
                                 // Clip (-1, 1) is the top left and takes texture coordinate (0, 0).
                                 "var vb: VertexBuffer3D = c.createVertexBuffer(4, 5);\n"
                                 "vb.uploadFromVector(Vector.<Number>([-1,1,0, 0,0,  1,1,0, 1,0,  1,-1,0, 1,1,"
                                 "  -1,-1,0, 0,1]), 0, 4);\n"
                                 "var ib: IndexBuffer3D = c.createIndexBuffer(6);\n"
                                 "ib.uploadFromVector(Vector.<uint>([0, 1, 2, 0, 2, 3]), 0, 6);\n"
                                 "c.setProgram(p);\n"
                                 "c.setVertexBufferAt(0, vb, 0, 'float3');\n"
                                 "c.setVertexBufferAt(1, vb, 3, 'float2');\n"
                                 "c.setTextureAt(0, t);\n"
                                 "c.clear(1, 0, 1, 1);\n"
                                 "c.drawTriangles(ib);\n"
                                 "var out: BitmapData = new BitmapData(32, 32, true, 0);\n"
                                 "c.drawToBitmapData(out);\n"
                                 "var wrong: int = 0;\n"
                                 "for (var y: int = 0; y < 32; ++y) for (var x: int = 0; x < 32; ++x)\n"
                                 "  if (out.getPixel32(x, y) != src.getPixel32(x >> " +
                                 shift + ", y >> " + shift +
                                 ")) {\n"
                                 "    if (wrong++ < 4) trace('pixel', x, y, out.getPixel32(x, y).toString(16));\n"
                                 "  }\n"
                                 "trace('wrong', wrong, out.getPixel32(0, 0).toString(16), "
                                 "out.getPixel32(31, 31).toString(16));\n"
                                 "c.present();\n");
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    std::string lines;
    for (const std::string& line : run.lines) lines += line + "\n";
    return lines;
}

std::string Expected(uint32_t first, uint32_t last) {
    char text[64];
    std::snprintf(text, sizeof text, "wrong 0 %x %x\n", first, last);
    return text;
}

TEST(TextureScript, TexturedQuadOnOpenGLReadsBackTheTexels) {
    Context3D* probe = NewHeadlessContext3DOpenGL(1);
    if (probe == nullptr) GTEST_SKIP() << "no EGL context";
    delete probe;
    EXPECT_EQ(DrawTexturedQuad(4, "bgra", 0, &Texel), Expected(Texel(0, 0), Texel(3, 3)));
}

// A block-format texture takes 32-bit pixels: they are compressed on upload and the driver's
// decode gives back the colours.
TEST(TextureScript, CompressedTextureFromBitmapDrawsItsColours) {
    Context3D* probe = NewHeadlessContext3DOpenGL(1);
    if (probe == nullptr) GTEST_SKIP() << "no EGL context";
    const bool dxt = probe->Init() && (probe->GetCompressedFormatSupport() & 1) != 0;
    delete probe;
    if (!dxt) GTEST_SKIP() << "no DXT textures";
    EXPECT_EQ(DrawTexturedQuad(8, "compressed", 1, &BlockTexel), Expected(BlockTexel(0, 0), BlockTexel(7, 7)));
}

// A Quartex container of raw DXT1 blocks, 8 x 8, one solid block per BlockTexel colour; its hex
// digits for the script's code().
std::string BlockTexelContainerHex(uint8_t log2Width = 3, uint8_t log2Height = 3, bool cube = false) {
    std::string body = {char((cube ? 0x80 : 0) | 3), char(log2Width), char(log2Height), 1};
    for (int face = 0; face < (cube ? 6 : 1); ++face) {
        std::string blocks;
        const int32_t bw = std::max(1, (1 << log2Width) / 4), bh = std::max(1, (1 << log2Height) / 4);
        for (int32_t by = 0; by < bh; ++by)
            for (int32_t bx = 0; bx < bw; ++bx) {
                const uint32_t c = BlockTexel((bx % 2) * 4, (by % 2) * 4);
                const uint32_t c565 = ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F);
                blocks += {char(c565), char(c565 >> 8), char(c565), char(c565 >> 8), 0, 0, 0, 0};
            }
        for (const std::string& chunk : {blocks, std::string(), std::string()}) {
            for (int i = 3; i >= 0; --i) body += char((chunk.size() >> (8 * i)) & 0xFF);
            body += chunk;
        }
    }
    std::string file = std::string("QRX\0\0\0\xFF\x01", 8);
    for (int i = 3; i >= 0; --i) file += char((body.size() >> (8 * i)) & 0xFF);
    file += body;
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : file) hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex;
}

const std::string kCompressedUpload =
    "t.uploadCompressedTextureFromByteArray(code('" + BlockTexelContainerHex() + "'), 0);\n";

Context3D* SoftwareBackEnd(int32_t profile) { return NewContext3DSwift(0, profile < 0 ? 1 : profile); }

// A container's DXT1 blocks go to the GPU as they are into a compressed texture, and are decoded
// into 32-bit pixels on the software back-end, which takes no blocks.
TEST(TextureScript, CompressedContainerUploadsDrawItsColours) {
    Context3D* probe = NewHeadlessContext3DOpenGL(1);
    if (probe == nullptr) GTEST_SKIP() << "no EGL context";
    const bool dxt = probe->Init() && (probe->GetCompressedFormatSupport() & 1) != 0;
    delete probe;
    const std::string expected = Expected(BlockTexel(0, 0), BlockTexel(7, 7));
    if (dxt) EXPECT_EQ(DrawTexturedQuad(8, "compressed", 1, &BlockTexel, kCompressedUpload), expected);
    EXPECT_EQ(DrawTexturedQuad(8, "compressed", 1, &BlockTexel, kCompressedUpload, &SoftwareBackEnd), expected);
}

// The checks of a compressed upload, in order, and the container's refusals.
TEST(TextureScript, CompressedUploadsCheckInOrder) {
    const std::string good = BlockTexelContainerHex();
    const std::string cube = BlockTexelContainerHex(3, 3, true), oblong = BlockTexelContainerHex(3, 2, true);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"t.uploadCompressedTextureFromByteArray(null, 0)", "TypeError 2007"},
        {"t.uploadCompressedTextureFromByteArray(code('5152580000'), 0)", "RangeError 3669"},
        {"t.uploadCompressedTextureFromByteArray(code('515259000000'), 0)", "ArgumentError 3677"},
        {"t.uploadCompressedTextureFromByteArray(code('00' + '" + good + "'), 0)", "ArgumentError 3677"},
        {"t.uploadCompressedTextureFromByteArray(wide, 0)", "RangeError 3677"},
        {"t.uploadCompressedTextureFromByteArray(code('" + good.substr(0, good.size() - 2) + "'), 0)",
         "RangeError 3669"},
        {"t.uploadCompressedTextureFromByteArray(code('00' + '" + good + "'), 1)", "ok"},
        {"big.uploadCompressedTextureFromByteArray(code('" + good + "'), 0)", "ArgumentError 3679"},
        {"plain.uploadCompressedTextureFromByteArray(code('" + good + "'), 0)", "ArgumentError 3675"},
        {"cube.uploadCompressedTextureFromByteArray(code('" + good + "'), 0)", "ArgumentError 3675"},
        {"t.uploadCompressedTextureFromByteArray(code('" + cube + "'), 0)", "ArgumentError 3675"},
        {"cube.uploadCompressedTextureFromByteArray(code('" + oblong + "'), 0)", "ArgumentError 3678"},
        {"cube.uploadCompressedTextureFromByteArray(code('" + cube + "'), 0)", "ok"},
        {"t.dispose(); t.uploadCompressedTextureFromByteArray(null, 0)", "TypeError 2007"},
        {"t.uploadCompressedTextureFromByteArray(code('00'), 0)", "ok"}};
    std::vector<Case> cases;
    for (const auto& row : rows) cases.push_back({row.first.c_str(), row.second.c_str()});
    // Under the strict format switch a bgra texture takes only the RGB and RGBA containers.
    ExpectOutcomes("var t: Texture = c.createTexture(8, 8, 'compressed', false);\n"
                   "var big: Texture = c.createTexture(16, 16, 'compressed', false);\n"
                   "var cube: CubeTexture = c.createCubeTexture(8, 'compressed', false);\n"
                   "var plain: Texture = c.createTexture(8, 8, 'bgra', false);\n"
                   "var wide: ByteArray = code('515258000000ff01ffffffff');\n",
                   cases);
}

// With Stage3D capture on, each texture call sends its record: one line per record, its type and
// its fields in order; identities and stamps become letters in order of first appearance.
// The Stage3D records a script sends with Stage3D capture on.
std::vector<std::string> RecordedCalls(const std::string& body, const std::function<void(PlayerZvmCore*)>& after = {}) {
    RecordingTransport transport;
    TelemetrySession session(&transport);
    QuietHost host;
    TelemetryConfig config;
    config.stage3dAllowed = true;
    session.Start();
    PlayerTelemetry agent(&host, &session, config);
    agent.EnableDetailedMetrics(nullptr);
    session.Flush();
    const size_t start = transport.sent.size();
    ScriptRun run = RunTextures(
        &MakeRecording, body, 0,
        [&](PlayerZvmCore* core) {
            host.core = core;
            core->SetTelemetry(&session, &agent);
        },
        after);
    host.core = nullptr;
    session.Flush();
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    return Stage3DRecordLines(transport.sent, start);
}

// The metrics whose names start with one of the prefixes, in the order sent: name=value for a
// number, the name alone for a record. With `stage3d` the session captures Stage3D calls.
std::vector<std::string> SentMetrics(const std::string& body, bool stage3d, const std::vector<std::string>& prefixes) {
    RecordingTransport transport;
    TelemetrySession session(&transport);
    QuietHost host;
    TelemetryConfig config;
    config.stage3dAllowed = stage3d;
    session.Start();
    PlayerTelemetry agent(&host, &session, config);
    if (stage3d) agent.EnableDetailedMetrics(nullptr);
    session.Flush();
    const size_t start = transport.sent.size();
    ScriptRun run = RunTextures(&MakeRecording, body, 0, [&](PlayerZvmCore* core) {
        host.core = core;
        core->SetTelemetry(&session, &agent);
    });
    host.core = nullptr;
    session.Flush();
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    std::vector<std::string> metrics;
    ForEachNamedRecord(transport.sent, start, [&](const std::string& name, TlmTypedObject* o) {
        bool wanted = false;
        for (const std::string& prefix : prefixes) wanted = wanted || name.rfind(prefix, 0) == 0;
        if (!wanted) return;
        const TlmValue* value = o->Member("value");
        if (value != nullptr && value->type() == kTlmInteger)
            metrics.push_back(name + "=" + std::to_string(int64_t(value->intValue())));
        else if (value != nullptr && value->type() == kTlmDouble)
            metrics.push_back(name + "=" + std::to_string(int64_t(value->doubleValue())));
        else
            metrics.push_back(name);
    });
    return metrics;
}

std::vector<std::string> ResourceMetrics(const std::string& body) {
    return SentMetrics(body, false, {".3d.resource."});
}

// A present sends the resource figures, then the frame's present count, then its own record; a
// read-back sends its record once done, and none when there is no back buffer to read.
TEST(TextureScript, PresentAndReadBackSendTheirMetricsInOrder) {
    const std::vector<std::string> metrics =
        SentMetrics("var bmp: BitmapData = new BitmapData(32, 32);\n"
                    "c.drawToBitmapData(bmp);\n"
                    "c.configureBackBuffer(32, 32, 0, false);\n"
                    "var vb: VertexBuffer3D = c.createVertexBuffer(4, 3);\n"
                    "c.clear(); c.present();\n"
                    "c.clear(); c.present();\n"
                    "c.clear(); c.drawToBitmapData(bmp);\n",
                    true, {".3d.resource.", ".rend.kavrik.", ".3d.as.Context3D.present", ".3d.as.Context3D.draw"});
    EXPECT_EQ(metrics, (std::vector<std::string>{
                           ".3d.resource.count.vertexbuffer=1",
                           ".3d.resource.mem.vertexbuffer=48",
                           ".rend.kavrik.present=0",
                           ".3d.as.Context3D.present",
                           ".rend.kavrik.present=1",
                           ".3d.as.Context3D.present",
                           ".3d.as.Context3D.drawToBitmapData",
                       }));
}

// Each present sends the resource figures that changed since the last one sent.
TEST(TextureScript, PresentSendsTheResourceFiguresThatChanged) {
    const std::vector<std::string> metrics =
        ResourceMetrics("c.configureBackBuffer(32, 32, 0, false);\n"
                        "var t: Texture = c.createTexture(8, 8, 'bgra', false);\n"
                        "var vb: VertexBuffer3D = c.createVertexBuffer(4, 3);\n"
                        "c.clear(); c.present();\n"
                        "c.clear(); c.present();\n"
                        "var more: Texture = c.createTexture(8, 8, 'bgra', false);\n"
                        "c.clear(); c.present();\n");
    // The resources' figures at the first present, nothing at the second (no figure changed), the
    // second texture's at the third.
    ASSERT_EQ(metrics.size(), 6u) << testing::PrintToString(metrics);
    EXPECT_EQ(metrics[0], ".3d.resource.count.texture=1");
    EXPECT_EQ(metrics[1], ".3d.resource.mem.texture=384");
    EXPECT_EQ(metrics[2], ".3d.resource.count.vertexbuffer=1");
    EXPECT_EQ(metrics[3], ".3d.resource.mem.vertexbuffer=48");
    EXPECT_EQ(metrics[4], ".3d.resource.count.texture=2");
    EXPECT_EQ(metrics[5], ".3d.resource.mem.texture=768");
}

// The other Context3D calls: each sends its record with the values as the core gets them (codes,
// clamped numbers, the configured size), in call order; a call the core refuses sends none.
TEST(TextureScript, TelemetryRecordsEachContextCall) {
    const std::vector<std::string> records = RecordedCalls(
        "var ib: IndexBuffer3D = c.createIndexBuffer(6);\n"
        "var vb: VertexBuffer3D = c.createVertexBuffer(4, 3);\n"
        "var p: Program3D = c.createProgram();\n"
        "c.configureBackBuffer(64, 48, 3, false);\n"
        "c.clear(0.25, 0.5, 0.75, 1, 2, 300, 5);\n"
        "c.setProgram(p);\n"
        "c.setVertexBufferAt(1, vb, 2, 'float2');\n"
        "c.setVertexBufferAt(1, null);\n"
        // Calls the core refuses send nothing.
        "try { c.setVertexBufferAt(16, vb, 0, 'float2'); } catch (e: Error) { trace(e.errorID); }\n"
        "c.setSamplerStateAt(2, 'repeat', 'linear', 'mipnearest');\n"
        "try { c.setSamplerStateAt(16, 'clamp', 'linear', 'mipnone'); } catch (e: Error) { trace(e.errorID); }\n"
        "c.setBlendFactors('one', 'zero');\n"
        "c.setColorMask(true, false, true, false);\n"
        "c.setDepthTest(false, 'less');\n"
        "c.setCulling('back');\n"
        "c.setStencilActions('front', 'equal', 'invert', 'keep', 'zero');\n"
        "c.setStencilReferenceValue(7, 15, 3);\n"
        "c.drawTriangles(ib, 0, 2);\n"
        "c.present();\n"
        "ib.uploadFromVector(Vector.<uint>([0, 1, 2]), 1, 3);\n"
        "ib.uploadFromByteArray(bytes(12), 2, 0, 4);\n"
        "vb.uploadFromVector(Vector.<Number>([1, 2, 3, 4, 5, 6]), 1, 2);\n"
        "vb.uploadFromByteArray(bytes(40), 4, 2, 2);\n"
        // Not a program: the record goes out before the upload refuses it.
        "try { p.upload(bytes(8), bytes(5)); } catch (e: Error) {}\n"
        "ib.dispose(); vb.dispose(); p.dispose(); p.dispose();\n"
        "c.setProgramConstantsFromVector('vertex', 3, Vector.<Number>([1, 2, 3, 4, 5, 6, 7, 8]));\n"
        "c.setProgramConstantsFromByteArray('fragment', 1, 2, bytes(40), 4);\n"
        "c.setProgramConstantsFromMatrix('vertex', 0, new Matrix3D(), true);\n");
    EXPECT_EQ(
        records,
        (std::vector<std::string>{
            ".3d.as.Context3D.createIndexBuffer Context3D_createIndexBuffer count=6 resultId=A",
            ".3d.as.Context3D.createVertexBuffer Context3D_createVertexBuffer count=4 dwordsPerVertex=3 resultId=B",
            ".3d.as.Context3D.createProgram Context3D_createProgram resultId=C",
            ".3d.as.Context3D.configureBackBuffer Context3D_configureBackBuffer width=64 height=48 antialias=3 "
            "depthstencil=false",
            ".3d.as.Context3D.clear Context3D_clear red=0.25 green=0.5 blue=0.75 alpha=1 depth=1 stencil=255 mask=5",
            ".3d.as.Context3D.setProgram Context3D_setProgram programId=C",
            ".3d.as.Context3D.setVertexBufferAt Context3D_setVertexBufferAt index=1 vertexBufferId=B "
            "bufferOffset=2 format=32",
            ".3d.as.Context3D.setVertexBufferAt Context3D_setVertexBufferAt index=1 vertexBufferId=0 "
            "bufferOffset=0 format=0",
            ".3d.as.Context3D.setSamplerStateAt Context3D_setSamplerStateAt sampler=2 wrapi=1 filteri=1 "
            "mipfilteri=1",
            ".3d.as.Context3D.setBlendFactors Context3D_setBlendFactors sourceFactor=1 destFactor=0",
            ".3d.as.Context3D.setColorMask Context3D_setColorMask red=true green=false blue=true alpha=false",
            ".3d.as.Context3D.setDepthTest Context3D_setDepthTest depthMask=false passCompareMode=2",
            ".3d.as.Context3D.setCulling Context3D_setCulling triangleFaceToCull=2",
            ".3d.as.Context3D.setStencilActions Context3D_setStencilActions triangleFace=1 compareMode=4 "
            "actionOnBothPass=4 actionOnDepthFail=0 actionOnDepthPassStencilFail=1",
            ".3d.as.Context3D.setStencilReferenceValue Context3D_setStencilReferenceValue referenceValue=7 "
            "readMask=15 writeMask=3",
            ".3d.as.Context3D.drawTriangles Context3D_drawTriangles indexBufferId=A firstIndex=0 numTriangles=2",
            ".3d.as.Context3D.present Context3D_present",
            ".3d.as.IndexBuffer.upload32 IndexBuffer3D_upload32 indexBufferId=A source=bytes12 offset=1 count=3",
            ".3d.as.IndexBuffer.upload16 IndexBuffer3D_upload16 indexBufferId=A source=bytes8 offset=0 count=4",
            ".3d.as.VertexBuffer.uploadDouble VertexBuffer3D_uploadDouble vertexBufferId=B source=bytes48 "
            "startVertex=1 countVertices=2",
            ".3d.as.VertexBuffer.upload VertexBuffer3D_upload vertexBufferId=B src=bytes24 bytesPerVertex=12 "
            "startVertex=2 numVertices=2",
            ".3d.as.Program3D.upload Program3D_upload programId=C vertexProgram=bytes8 fragmentProgram=bytes5",
            ".3d.as.IndexBuffer.dispose IndexBuffer3D_dispose indexBufferId=A disposedByGC=false",
            ".3d.as.VertexBuffer.dispose VertexBuffer3D_dispose vertexBufferId=B disposedByGC=false",
            ".3d.as.VertexBuffer.dispose Program3D_dispose programId=C disposedByGC=false",
            ".3d.as.Context3D.setProgramConstantsDouble Context3D_setProgramConstantsDouble programType=0 "
            "firstRegister=3 data=bytes64 numRegisters=2",
            ".3d.as.Context3D.setProgramConstants Context3D_setProgramConstants programType=1 firstRegister=1 "
            "data=bytes32 numRegisters=2",
            ".3d.as.Context3D.setProgramConstants Context3D_setProgramConstants programType=0 firstRegister=0 "
            "data=bytes64 numRegisters=4",
        }));
}

// Buffers, programs and textures that the collector takes while they still hold their resource
// send their dispose records as the collector's; one the script disposed sends nothing more.
TEST(TextureScript, CollectedBuffersAndProgramsSendTheirDispose) {
    std::vector<std::string> records =
        RecordedCalls("var kept: IndexBuffer3D = c.createIndexBuffer(3);\n"
                      "var gone: Texture = c.createTexture(8, 8, 'bgra', false);\n"
                      "function make(): void { c.createIndexBuffer(6); c.createVertexBuffer(4, 3); c.createProgram();\n"
                      "    c.createTexture(8, 8, 'bgra', false); c.createCubeTexture(8, 'bgra', false);\n"
                      "    c.createRectangleTexture(8, 4, 'bgra', false); }\n"
                      "gone.dispose(); gone = null;\n"
                      "make();\n"
                      "kept.dispose(); kept = null;\n",
                      [](PlayerZvmCore* core) {
                          for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
                      });
    std::vector<std::string> disposes;
    for (const std::string& line : records)
        if (line.find("_dispose") != std::string::npos)
            disposes.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
    std::sort(disposes.begin(), disposes.end());
    EXPECT_EQ(disposes, (std::vector<std::string>{
                            ".3d.as.CubeTexture.dispose CubeTexture3D_dispose",
                            ".3d.as.IndexBuffer.dispose IndexBuffer3D_dispose",
                            ".3d.as.IndexBuffer.dispose IndexBuffer3D_dispose",
                            ".3d.as.RectangleTexture.dispose RectangleTexture3D_dispose",
                            ".3d.as.Texture.dispose Texture3D_dispose",
                            ".3d.as.Texture.dispose Texture3D_dispose",
                            ".3d.as.VertexBuffer.dispose Program3D_dispose",
                            ".3d.as.VertexBuffer.dispose VertexBuffer3D_dispose",
                        }));
    size_t byCollector = 0;
    for (const std::string& line : records) byCollector += line.find("disposedByGC=true") != std::string::npos;
    EXPECT_EQ(byCollector, 6u) << testing::PrintToString(records);
}

TEST(TextureScript, TelemetryRecordsEachTextureCall) {
    const std::vector<std::string> records =
        RecordedCalls("var t: Texture = c.createTexture(4, 2, 'bgra', true);\n"
                      "t.uploadFromByteArray(bytes(32), 0);\n"
                      // A bitmap wider than the level goes out cut to it.
                      "t.uploadFromBitmapData(new BitmapData(8, 4, true, 0));\n"
                      "t.uploadFromByteArray(bytes(4), 0, 2);\n"
                      "c.setTextureAt(3, t);\n"
                      "c.setTextureAt(4, null);\n"
                      "c.setScissorRectangle(new Rectangle(1.4, 2.6, 10, 10));\n"
                      "c.setScissorRectangle(null);\n"
                      "var cube: CubeTexture = c.createCubeTexture(2, 'bgra', false);\n"
                      "cube.uploadFromByteArray(bytes(16), 0, 5);\n"
                      "var r: RectangleTexture = c.createRectangleTexture(3, 2, 'bgra', false);\n"
                      "r.uploadFromByteArray(bytes(24), 0);\n"
                      "c.setRenderToTexture(t, true);\n"
                      "c.setRenderToBackBuffer();\n"
                      "t.dispose(); cube.dispose(); r.dispose();\n"
                      // A container's levels between the records of the whole upload.
                      "var q: Texture = c.createTexture(8, 8, 'compressed', false);\n"
                      "q.uploadCompressedTextureFromByteArray(code('" +
                      BlockTexelContainerHex() + "'), 0);\n");
    EXPECT_EQ(records,
              (std::vector<std::string>{
                  ".3d.as.Context3D.createTexture Context3D_createTexture width=4 height=2 format=1 "
                  "optimizeForRenderToTexture=true streamingLevels=0 resultId=A",
                  ".3d.as.Texture.Upload Texture3D_upload textureId=B srcdata=bytes32 srcbytesperline=16 srcformat=1 "
                  "srccompressedformat=0 srcw=4 srch=2 inverted=false miplevel=0",
                  ".3d.as.Texture.Upload Texture3D_upload textureId=C srcdata=bytes32 srcbytesperline=16 srcformat=1 "
                  "srccompressedformat=0 srcw=4 srch=2 inverted=false miplevel=0",
                  ".3d.as.Texture.Upload Texture3D_upload textureId=D srcdata=bytes4 srcbytesperline=4 srcformat=1 "
                  "srccompressedformat=0 srcw=1 srch=1 inverted=false miplevel=2",
                  ".3d.as.Context3D.setTextureAt Context3D_setTextureAt sampler=3 textureId=A",
                  ".3d.as.Context3D.setTextureAt Context3D_setTextureAt sampler=4 textureId=0",
                  ".3d.as.Context3D.setScissorRectangle Context3D_setScissorRectangle x=1 y=3 w=10 h=10",
                  ".3d.as.Context3D.setScissorRectangle Context3D_setScissorRectangle x=0 y=0 w=0 h=0",
                  ".3d.as.Context3D.createCubeTexture Context3D_createCubeTexture size=2 format=1 "
                  "optimizeForRenderToTexture=false streamingLevels=0 resultId=E",
                  ".3d.as.CubeTexture.Upload CubeTexture3D_upload textureId=F srcdata=bytes16 srcbytesperline=8 "
                  "srcformat=1 srccompressedformat=0 srcw=2 srch=2 inverted=false miplevel=0 side=5",
                  ".3d.as.Context3D.createRectangleTexture Context3D_createRectangleTexture width=3 height=2 format=1 "
                  "optimizeForRenderToTexture=false resultId=G",
                  ".3d.as.RectangleTexture.Upload RectangleTexture3D_upload textureId=H srcdata=bytes24 "
                  "srcbytesperline=12 srcformat=1 srcw=3 srch=2 inverted=false",
                  ".3d.as.Context3D.setRenderToTexture Context3D_setRenderToTexture textureId=A "
                  "enableDepthAndStencil=true surfaceSelector=0 antiAlias=0 coloroutputindex=0",
                  // The back buffer takes each of the four colour outputs back.
                  ".3d.as.Context3D.setRenderToTexture Context3D_setRenderToTexture textureId=0 "
                  "enableDepthAndStencil=false surfaceSelector=0 antiAlias=0 coloroutputindex=0",
                  ".3d.as.Context3D.setRenderToTexture Context3D_setRenderToTexture textureId=0 "
                  "enableDepthAndStencil=false surfaceSelector=0 antiAlias=0 coloroutputindex=1",
                  ".3d.as.Context3D.setRenderToTexture Context3D_setRenderToTexture textureId=0 "
                  "enableDepthAndStencil=false surfaceSelector=0 antiAlias=0 coloroutputindex=2",
                  ".3d.as.Context3D.setRenderToTexture Context3D_setRenderToTexture textureId=0 "
                  "enableDepthAndStencil=false surfaceSelector=0 antiAlias=0 coloroutputindex=3",
                  ".3d.as.Texture.dispose Texture3D_dispose textureId=D disposedByGC=false",
                  ".3d.as.CubeTexture.dispose CubeTexture3D_dispose textureId=F disposedByGC=false",
                  ".3d.as.RectangleTexture.dispose RectangleTexture3D_dispose textureId=H disposedByGC=false",
                  ".3d.as.Context3D.createTexture Context3D_createTexture width=8 height=8 format=6 "
                  "optimizeForRenderToTexture=false streamingLevels=0 resultId=I",
                  ".3d.as.Texture.beginFullUpload Texture3D_beginFullUpload textureId=J",
                  ".3d.as.Texture.Upload Texture3D_upload textureId=J srcdata=bytes256 srcbytesperline=32 srcformat=1 "
                  "srccompressedformat=0 srcw=8 srch=8 inverted=false miplevel=0",
                  ".3d.as.Texture.endFullUpload Texture3D_endFullUpload textureId=J",
              }));
}

// What a context accounts goes back once per resource: two vertex buffers and a texture, one
// of each disposed, leave exactly the others counted.
TEST(TextureScript, DisposedResourcesGiveTheirBytesBackOnce) {
    Context3D* probe = NewHeadlessContext3DOpenGL(1);
    if (probe == nullptr) GTEST_SKIP() << "no EGL context";
    delete probe;
    ScriptRun run = RunTextures(&NewHeadlessContext3DOpenGL, "var before: Number = c.totalGPUMemory;\n"
                                                             "var a: VertexBuffer3D = c.createVertexBuffer(4, 3);\n"
                                                             "var b: VertexBuffer3D = c.createVertexBuffer(4, 3);\n"
                                                             "var t: Texture = c.createTexture(4, 4, 'bgra', false);\n"
                                                             "var u: Texture = c.createTexture(4, 4, 'bgra', false);\n"
                                                             "trace('made', c.totalGPUMemory - before);\n"
                                                             "a.dispose(); t.dispose();\n"
                                                             "trace('one of each left', c.totalGPUMemory - before);\n"
                                                             "b.dispose(); u.dispose();\n"
                                                             "trace('none left', c.totalGPUMemory - before);\n");
    ASSERT_TRUE(run.booted);
    // 48 bytes a buffer; 4 x 4 x 4 bytes and half again for the levels a texture.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"made 288", "one of each left 144", "none left 0"}));
}

// A texture cleared as a render target, then sampled onto the back buffer: every pixel reads back
// the target's clear colour.
TEST(TextureScript, RenderTargetClearIsSampledOnOpenGL) {
    Context3D* probe = NewHeadlessContext3DOpenGL(1);
    if (probe == nullptr) GTEST_SKIP() << "no EGL context";
    delete probe;
    const std::string vertex = AssemblePixasmHex("vertex\nmov op, va0\nmov v0, va1");
    const std::string fragment =
        AssemblePixasmHex("fragment\ntex ft0, v0, fs0 <2d,nearest,mipnone,clamp>\nmov oc, ft0");
    ScriptRun run = RunTextures(&NewHeadlessContext3DOpenGL,
                                "c.enableErrorChecking = true;\n"
                                "c.configureBackBuffer(32, 32, 0, false);\n"
                                "var target: Texture = c.createTexture(8, 8, 'bgra', true);\n"
                                "c.setRenderToTexture(target);\n"
                                "c.clear(0.25, 0.5, 0.75, 1);\n"
                                "c.setRenderToBackBuffer();\n"
                                "var p: Program3D = c.createProgram();\n"
                                "p.upload(code('" +
                                    vertex + "'), code('" + fragment +
                                    "'));\n"
                                    "var vb: VertexBuffer3D = c.createVertexBuffer(4, 5);\n"
                                    "vb.uploadFromVector(Vector.<Number>([-1,1,0, 0,0,  1,1,0, 1,0,  1,-1,0, 1,1,"
                                    "  -1,-1,0, 0,1]), 0, 4);\n"
                                    "var ib: IndexBuffer3D = c.createIndexBuffer(6);\n"
                                    "ib.uploadFromVector(Vector.<uint>([0, 1, 2, 0, 2, 3]), 0, 6);\n"
                                    "c.setProgram(p);\n"
                                    "c.setVertexBufferAt(0, vb, 0, 'float3');\n"
                                    "c.setVertexBufferAt(1, vb, 3, 'float2');\n"
                                    "c.setTextureAt(0, target);\n"
                                    "c.clear(1, 0, 1, 1);\n"
                                    "c.drawTriangles(ib);\n"
                                    "var out: BitmapData = new BitmapData(32, 32, true, 0);\n"
                                    "c.drawToBitmapData(out);\n"
                                    "var colours: Object = {};\n"
                                    "for (var y: int = 0; y < 32; ++y) for (var x: int = 0; x < 32; ++x)\n"
                                    "  colours[out.getPixel32(x, y).toString(16)] = true;\n"
                                    "for (var k: String in colours) trace(k);\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"ff4080bf"}));
}

// A lit, textured cube with a depth test: six faces of four vertices (position, normal, texture
// coordinate), a mipmapped texture of one colour on every level, a directional light in the
// fragment program, the back faces drawn last. At each visible face's projected centre the
// read-back is the texel colour times (ambient + n . l), computed here from the same numbers.
struct Vec3 {
    double x, y, z;
};
Vec3 Rotate(const double (&r)[3][3], Vec3 v) {
    return {r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z, r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
            r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z};
}

TEST(TextureScript, LitTexturedCubeOnOpenGL) {
    Context3D* probe = NewHeadlessContext3DOpenGL(1);
    if (probe == nullptr) GTEST_SKIP() << "no EGL context";
    delete probe;
    const double a = 30 * M_PI / 180, b = 40 * M_PI / 180;
    // R = Rx(a) Ry(b)
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
    const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
    double r[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += rx[i][k] * ry[k][j];
    const double scale = 0.5, depthOffset = 0.5, ambient = 0.2;
    const double lightLength = std::sqrt(0.2 * 0.2 + 0.5 * 0.5 + 0.84 * 0.84);
    const Vec3 light{0.2 / lightLength, 0.5 / lightLength, -0.84 / lightLength};
    const double color[3] = {0xc0 / 255.0, 0x80 / 255.0, 0x40 / 255.0};  // red, green, blue

    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", v);
        return std::string(text);
    };
    std::string matrix;  // rows of the position matrix, then the normals' rotation
    for (int i = 0; i < 3; ++i)
        matrix += number(scale * r[i][0]) + "," + number(scale * r[i][1]) + "," + number(scale * r[i][2]) + "," +
                  (i == 2 ? number(depthOffset) : "0") + ",";
    matrix += "0,0,0,1,";
    for (int i = 0; i < 3; ++i)
        matrix += number(r[i][0]) + "," + number(r[i][1]) + "," + number(r[i][2]) + (i == 2 ? ",0" : ",0,");

    // Faces by outward normal and two edge directions; front faces (towards the viewer, at -z
    // after rotation) first.
    struct Face {
        Vec3 n, u, v;
    };
    std::vector<Face> faces = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                               {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                               {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
    std::stable_sort(faces.begin(), faces.end(),
                     [&](const Face& p, const Face& q) { return Rotate(r, p.n).z < 0 && !(Rotate(r, q.n).z < 0); });
    std::string vertices, indices, checks;
    int32_t frontFaces = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        const Face& face = faces[f];
        const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            const Vec3 p{0.5 * (face.n.x + c[0] * face.u.x + c[1] * face.v.x),
                         0.5 * (face.n.y + c[0] * face.u.y + c[1] * face.v.y),
                         0.5 * (face.n.z + c[0] * face.u.z + c[1] * face.v.z)};
            vertices += number(p.x) + "," + number(p.y) + "," + number(p.z) + "," + number(face.n.x) + "," +
                        number(face.n.y) + "," + number(face.n.z) + "," + number((c[0] + 1) / 2) + "," +
                        number((c[1] + 1) / 2) + ",";
        }
        const int32_t base = int32_t(f) * 4;
        for (int32_t k : {0, 1, 2, 0, 2, 3}) indices += std::to_string(base + k) + ",";
        const Vec3 n = Rotate(r, face.n);
        if (n.z >= 0) continue;
        ++frontFaces;
        const Vec3 centre = Rotate(r, {0.5 * face.n.x, 0.5 * face.n.y, 0.5 * face.n.z});
        const int32_t px = int32_t(std::floor((scale * centre.x + 1) * 32)),
                      py = int32_t(std::floor((1 - scale * centre.y) * 32));
        const double shade = std::clamp(n.x * light.x + n.y * light.y + n.z * light.z, 0.0, 1.0) + ambient;
        uint32_t expected = 0xff000000u;
        for (int ch = 0; ch < 3; ++ch)
            expected |= uint32_t(std::lround(255 * std::min(1.0, color[ch] * shade))) << (16 - 8 * ch);
        checks += "near(" + std::to_string(px) + ", " + std::to_string(py) + ", " + std::to_string(expected) + ");\n";
    }
    ASSERT_EQ(frontFaces, 3);
    vertices.pop_back();
    indices.pop_back();
    const std::string vertex = AssemblePixasmHex(
        "vertex\nm44 op, va0, vc0\nm33 vt0.xyz, va1, vc4\nmov vt0.w, vc3.w\nmov v0, vt0\nmov v1, va2");
    const std::string fragment = AssemblePixasmHex(
        "fragment\ntex ft0, v1, fs0 <2d,linear,miplinear,repeat>\nnrm ft1.xyz, v0\ndp3 ft2.x, ft1.xyz, fc0.xyz\n"
        "sat ft2.x, ft2.x\nadd ft2.x, ft2.x, fc1.x\nmul ft0.xyz, ft0.xyz, ft2.xxx\nmov oc, ft0");
    ScriptRun run =
        RunTextures(&NewHeadlessContext3DOpenGL,
                    "c.enableErrorChecking = true;\n"
                    "c.configureBackBuffer(64, 64, 0, true);\n"
                    "var t: Texture = c.createTexture(64, 64, 'bgra', false);\n"
                    "for (var level: int = 0; level < 7; ++level)\n"
                    "  t.uploadFromBitmapData(new BitmapData(64 >> level, 64 >> level, true, 0xffc08040), level);\n"
                    "var p: Program3D = c.createProgram();\n"
                    "p.upload(code('" +
                        vertex + "'), code('" + fragment +
                        "'));\n"
                        "var vb: VertexBuffer3D = c.createVertexBuffer(24, 8);\n"
                        "vb.uploadFromVector(Vector.<Number>([" +
                        vertices +
                        "]), 0, 24);\n"
                        "var ib: IndexBuffer3D = c.createIndexBuffer(36);\n"
                        "ib.uploadFromVector(Vector.<uint>([" +
                        indices +
                        "]), 0, 36);\n"
                        "c.setProgram(p);\n"
                        "c.setVertexBufferAt(0, vb, 0, 'float3');\n"
                        "c.setVertexBufferAt(1, vb, 3, 'float3');\n"
                        "c.setVertexBufferAt(2, vb, 6, 'float2');\n"
                        "c.setTextureAt(0, t);\n"
                        "c.setProgramConstantsFromVector('vertex', 0, Vector.<Number>([" +
                        matrix +
                        "]));\n"
                        "c.setProgramConstantsFromVector('fragment', 0, Vector.<Number>([" +
                        number(light.x) + "," + number(light.y) + "," + number(light.z) + ",0, " + number(ambient) +
                        ",0,0,0]));\n"
                        "c.setDepthTest(true, 'less');\n"
                        "c.setCulling('none');\n"
                        "c.clear(0, 0, 0, 1, 1);\n"
                        "c.drawTriangles(ib);\n"
                        "var out: BitmapData = new BitmapData(64, 64, true, 0);\n"
                        "c.drawToBitmapData(out);\n"
                        "function near(x: int, y: int, expected: uint): void {\n"
                        "  var got: uint = out.getPixel32(x, y), worst: int = 0;\n"
                        "  for (var s: int = 0; s < 32; s += 8)\n"
                        "    worst = Math.max(worst, Math.abs(((got >>> s) & 255) - ((expected >>> s) & 255)));\n"
                        "  trace(worst <= 2 ? 'face ok' : 'face ' + x + ' ' + y + ' ' + got.toString(16) + ' not ' +"
                        " expected.toString(16));\n"
                        "}\n" +
                        checks + "trace('corner', out.getPixel32(0, 0).toString(16));\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"face ok", "face ok", "face ok", "corner ff000000"}));
}

}  // namespace
