// Context3D, IndexBuffer3D, VertexBuffer3D and Program3D from compiled script over the recording
// back-end: each call's error class and id (or "ok") in the order the checks run, a back-end that
// cannot make buffers, and what stays of a context and its resources after dispose.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/Bitmap3D/testing/RecordingContext3D.h"
#include "core/PlayerHost/Canvas.h"
#include "zvmglue/display3D/Context3DGlue.h"

namespace {

bool g_refuseBuffers = false;
RecordingContext3D* g_lastMade = nullptr;

// A back-end whose buffers come back unusable, as when the device is out of buffer objects.
class RefusingContext3D final : public RecordingContext3D {
public:
    using RecordingContext3D::RecordingContext3D;
    Context3DIndexBuffer* CreateIndexBuffer(int32_t numIndices, int32_t usage) override {
        Context3DIndexBuffer* buffer = RecordingContext3D::CreateIndexBuffer(numIndices, usage);
        buffer->m_numIndices = 0;
        return buffer;
    }
    Context3DVertexBuffer* CreateVertexBuffer(int32_t numVertices, int32_t data32PerVertex, int32_t usage) override {
        Context3DVertexBuffer* buffer = RecordingContext3D::CreateVertexBuffer(numVertices, data32PerVertex, usage);
        buffer->m_numVertices = 0;
        return buffer;
    }
};

// Contexts of the baseline profile when the script leaves the choice to the back-end.
// A back-end whose back buffer reads back as one colour whose alpha is below its colour bytes.
class PaintingContext3D final : public RecordingContext3D {
public:
    using RecordingContext3D::RecordingContext3D;
    bool PresentToBitmap(Canvas* canvas) override {
        uint8_t* bits = canvas->GetBits();
        for (uint32_t y = 0; y < GetBackBufferHeight() && int32_t(y) < canvas->CanvasHeight(); ++y)
            for (uint32_t x = 0; x < GetBackBufferWidth() && int32_t(x) < canvas->CanvasWidth(); ++x) {
                uint8_t* pixel = bits + y * uint32_t(canvas->GetRowBytes()) + 4 * x;
                pixel[0] = 0x40, pixel[1] = 0x80, pixel[2] = 0xff, pixel[3] = 0x20;
            }
        return true;
    }
};
bool g_paint = false;

Context3D* MakeContext(int32_t profile) {
    if (g_paint) return new PaintingContext3D(profile < 0 ? 1 : profile);
    if (profile < 0) profile = 1;
    if (g_refuseBuffers) return new RefusingContext3D(profile);
    g_lastMade = new RecordingContext3D(profile);
    return g_lastMade;
}

// `check(name, f)` traces "name ok" or "name <class> <id>".
const char* const kPrelude =
    "import zorvel.display3D.Context3D;\n"
    "import zorvel.display3D.IndexBuffer3D;\n"
    "import zorvel.display3D.VertexBuffer3D;\n"
    "import zorvel.display3D.Program3D;\n"
    "import zorvel.utils.ByteArray;\n"
    "import zorvel.geom.Matrix3D;\n"
    "function kind(e: Error): String {\n"
    "  if (e is RangeError) return 'RangeError';\n"
    "  if (e is ArgumentError) return 'ArgumentError';\n"
    "  if (e is TypeError) return 'TypeError';\n"
    "  return 'Error';\n"
    "}\n"
    "function check(name: String, f: Function): void {\n"
    "  try { f(); trace(name, 'ok'); } catch (e: Error) { trace(name, kind(e), e.errorID); }\n"
    "}\n"
    "function numbers(n: int): Vector.<Number> {\n"
    "  var v: Vector.<Number> = new Vector.<Number>(); for (var i: int = 0; i < n; ++i) v.push(i); return v;\n"
    "}\n"
    "function bytes(n: int): ByteArray {\n"
    "  var b: ByteArray = new ByteArray(); b.endian = 'littleEndian';\n"
    "  for (var i: int = 0; i < n; ++i) b.writeByte(i); return b;\n"
    "}\n"
    "var c: Context3D = new Context3D();\n";

ScriptRun RunWithContexts(const std::string& body, int32_t dwzVersion = 0,
                          const std::function<void(PlayerZvmCore*)>& after = {}) {
    SetContext3DSource(&MakeContext);
    ScriptRunOptions options;
    options.dwzVersion = dwzVersion;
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
void ExpectOutcomes(const std::string& setup, const std::vector<Case>& cases) {
    std::string body = setup;
    std::vector<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "c" + std::to_string(i);
        body += "check('" + name + "', function(): void { " + cases[i].call + "; });\n";
        expected.push_back(name + " " + cases[i].outcome);
    }
    ScriptRun run = RunWithContexts(body);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), expected.size()) << body;
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(run.lines[i], expected[i]) << cases[i].call;
}

TEST(Context3DScript, CreatorsCheckSizesAndNamesInOrder) {
    ExpectOutcomes("", {
                           {"c.createIndexBuffer(983039)", "ok"},
                           {"c.createIndexBuffer(983040)", "ArgumentError 3670"},
                           {"c.createIndexBuffer(0)", "ArgumentError 3671"},
                           {"c.createIndexBuffer(-1)", "Error 2004"},
                           {"c.createIndexBuffer(3, 'bogus')", "ArgumentError 2008"},
                           {"c.createIndexBuffer(3, null)", "TypeError 2007"},
                           {"c.createIndexBuffer(3, 'dynamicDraw')", "ok"},
                           {"c.createVertexBuffer(65536, 4)", "ArgumentError 3670"},
                           {"c.createVertexBuffer(4, 65)", "ArgumentError 3670"},
                           {"c.createVertexBuffer(0, 4)", "ArgumentError 3671"},
                           {"c.createVertexBuffer(-4, 0)", "Error 2004"},
                           {"c.createVertexBuffer(4, 3, 'often')", "ArgumentError 2008"},
                           {"c.createVertexBuffer(4, 3)", "ok"},
                           {"c.createProgram()", "ok"},
                       });
}

// A disposed program gives its place back: more programs than the limit come and go, while
// programs that are kept still stop at the limit.
TEST(Context3DScript, DisposedProgramsGiveTheirPlaceBack) {
    ScriptRun run = RunWithContexts(
        "check('come and go', function(): void {\n"
        "  for (var i: int = 0; i < 4200; ++i) c.createProgram().dispose();\n"
        "});\n"
        "var kept: Array = [];\n"
        "check('kept', function(): void { for (var i: int = 0; i < 4096; ++i) kept.push(c.createProgram()); });\n"
        "check('one more', function(): void { c.createProgram(); });\n"
        "kept.pop().dispose();\n"
        "check('after a dispose', function(): void { c.createProgram(); });\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"come and go ok", "kept ok", "one more Error 3691", "after a dispose ok"}));
}

TEST(Context3DScript, SettersCheckLengthsNamesAndRegisters) {
    ExpectOutcomes("var vb: VertexBuffer3D = c.createVertexBuffer(4, 3);\n",
                   {
                       // 10 Numbers make 2 whole registers.
                       {"c.setProgramConstantsFromVector('vertex', 0, numbers(10))", "ok"},
                       {"c.setProgramConstantsFromVector('vertex', 0, numbers(10), 2)", "ok"},
                       {"c.setProgramConstantsFromVector('vertex', 0, numbers(10), 3)", "RangeError 3669"},
                       {"c.setProgramConstantsFromVector('vertex', 0, null)", "TypeError 2007"},
                       {"c.setProgramConstantsFromVector('geometry', 0, numbers(8))", "ArgumentError 2008"},
                       {"c.setProgramConstantsFromVector('fragment', 1000, numbers(8))", "RangeError 2006"},
                       // 64 bytes from offset 16 leave 48: three registers.
                       {"c.setProgramConstantsFromByteArray('vertex', 0, 3, bytes(64), 16)", "ok"},
                       {"c.setProgramConstantsFromByteArray('vertex', 0, 4, bytes(64), 16)", "RangeError 3669"},
                       {"c.setProgramConstantsFromByteArray('vertex', 0, 0, bytes(64), 64)", "RangeError 3669"},
                       {"c.setProgramConstantsFromByteArray('vertex', 0, -1, bytes(64), 0)", "RangeError 3669"},
                       {"c.setProgramConstantsFromByteArray('vertex', 0, 1, null, 0)", "TypeError 2007"},
                       {"c.setVertexBufferAt(0, null, 0, 'float9')", "ok"},
                       {"c.setVertexBufferAt(0, vb, 0, 'float9')", "ArgumentError 2008"},
                       {"c.setVertexBufferAt(0, vb, 0, 'float3')", "ok"},
                       {"c.setVertexBufferAt(16, vb, 0, 'float2')", "RangeError 2006"},
                       {"c.setSamplerStateAt(16, 'clamp', 'linear', 'mipnone')", "RangeError 2006"},
                       {"c.setSamplerStateAt(0, 'clamp', 'blurry', 'mipnone')", "ArgumentError 2008"},
                       {"c.setBlendFactors('one', 'sourceAlpha')", "ok"},
                       {"c.setBlendFactors('one', null)", "TypeError 2007"},
                       {"c.setDepthTest(true, 'sometimes')", "ArgumentError 2008"},
                       {"c.setCulling('back')", "ok"},
                       {"c.setStencilActions('none', 'always', 'keep', 'keep', 'spin')", "ArgumentError 2008"},
                       {"c.drawTriangles(null)", "TypeError 2007"},
                       {"c.setProgramConstantsFromMatrix('vertex', 0, new Matrix3D(), true)", "ok"},
                       {"c.setProgramConstantsFromMatrix('vertex', 0, null)", "TypeError 2007"},
                       {"c.setProgramConstantsFromMatrix('vertex', 1000, new Matrix3D())", "RangeError 2006"},
                       {"c.setRenderToBackBuffer()", "ok"},
                   });
}

TEST(Context3DScript, BufferUploadsCheckRangesBeforeDataMoves) {
    ExpectOutcomes("var ib: IndexBuffer3D = c.createIndexBuffer(6);\n"
                   "var vb: VertexBuffer3D = c.createVertexBuffer(4, 3);\n"
                   "var two: Vector.<uint> = new Vector.<uint>(); two.push(1); two.push(2);\n",
                   {
                       {"ib.uploadFromVector(two, 4, 2)", "ok"},
                       {"ib.uploadFromVector(two, 5, 2)", "RangeError 3669"},
                       {"ib.uploadFromVector(two, 0, 3)", "RangeError 3669"},
                       {"ib.uploadFromVector(two, 0, -1)", "RangeError 3669"},
                       {"ib.uploadFromVector(null, 0, 1)", "TypeError 2007"},
                       // From offset 1 a 6-byte array has 5 bytes: not 3 indices; a 7-byte one has.
                       {"ib.uploadFromByteArray(bytes(6), 1, 0, 3)", "RangeError 3669"},
                       {"ib.uploadFromByteArray(bytes(7), 1, 0, 3)", "ok"},
                       {"ib.uploadFromByteArray(bytes(8), 0, 4, 3)", "RangeError 3669"},
                       {"vb.uploadFromVector(numbers(11), 0, 4)", "RangeError 3669"},
                       {"vb.uploadFromVector(numbers(12), 0, 4)", "ok"},
                       {"vb.uploadFromVector(numbers(12), 1, 4)", "RangeError 3669"},
                       {"vb.uploadFromVector(numbers(12), 0, -1)", "RangeError 3669"},
                       {"vb.uploadFromByteArray(bytes(47), 0, 0, 4)", "RangeError 3669"},
                       {"vb.uploadFromByteArray(bytes(48), 0, 0, 4)", "ok"},
                       {"vb.uploadFromByteArray(bytes(48), 48, 0, 0)", "RangeError 3669"},
                   });
}

TEST(Context3DScript, ProgramUploadRefusesEmptyBigEndianAndShareableCode) {
    ExpectOutcomes("var p: Program3D = c.createProgram();\n"
                   "var big: ByteArray = new ByteArray(); big.writeByte(1);\n"
                   "var shared: ByteArray = bytes(4); shared.shareable = true;\n"
                   "var code: ByteArray = bytes(4);\n",
                   {
                       {"p.upload(null, bytes(4))", "TypeError 2007"},
                       {"p.upload(bytes(4), null)", "TypeError 2007"},
                       {"p.upload(bytes(4), bytes(0))", "ArgumentError 3615"},
                       {"p.upload(big, bytes(4))", "ArgumentError 3612"},
                       {"p.upload(code, shared)", "ArgumentError 3735"},
                       // The refused upload left the vertex array usable by the host: it may become shareable.
                       {"code.shareable = true", "ok"},
                   });
}

TEST(Context3DScript, BackEndWithoutBuffersRaises3672) {
    g_refuseBuffers = true;
    ExpectOutcomes("", {
                           {"c.createIndexBuffer(6)", "ArgumentError 3672"},
                           {"c.createVertexBuffer(4, 3)", "ArgumentError 3672"},
                           {"c.createProgram()", "ok"},
                       });
    g_refuseBuffers = false;
}

TEST(Context3DScript, DisposeLeavesResourcesWithoutContext) {
    ScriptRun run = RunWithContexts(
        "trace(c.profile, c.driverInfo, Context3D.supportsVideoTexture, c.backBufferWidth);\n"
        "check('small', function(): void { c.configureBackBuffer(16, 16, 0); });\n"
        "trace('after small', c.backBufferWidth);\n"
        "check('configure', function(): void { c.configureBackBuffer(64, 32, 20); });\n"
        "trace('configured', c.backBufferWidth, c.backBufferHeight);\n"
        "var ib: IndexBuffer3D = c.createIndexBuffer(6);\n"
        "var vb: VertexBuffer3D = c.createVertexBuffer(4, 3);\n"
        "var two: Vector.<uint> = new Vector.<uint>(); two.push(1); two.push(2);\n"
        "vb.dispose();\n"
        "check('upload after its dispose', function(): void { vb.uploadFromVector(numbers(2), 5, 9); });\n"
        "c.dispose();\n"
        "trace(c.driverInfo, c.backBufferWidth, c.profile);\n"
        "check('clear ignored', function(): void { c.clear(); });\n"
        "c.enableErrorChecking = true;\n"
        "check('clear checked', function(): void { c.clear(); });\n"
        "check('present checked', function(): void { c.present(); });\n"
        "check('create', function(): void { c.createProgram(); });\n"
        "check('configure disposed', function(): void { c.configureBackBuffer(64, 64, 0); });\n"
        "check('upload', function(): void { ib.uploadFromVector(two, 0, 2); });\n"
        "check('dispose', function(): void { ib.dispose(); });\n"
        "check('dispose again', function(): void { ib.dispose(); });\n"
        "check('setter', function(): void { c.setCulling('front'); });\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "baseline Recording true 0",
                             "small Error 3669",
                             "after small 0",
                             "configure ok",
                             "configured 64 32",
                             "upload after its dispose ok",
                             "Disposed 0 null",
                             "clear ignored ok",
                             "clear checked Error 3694",
                             "present checked Error 3694",
                             "create Error 3694",
                             "configure disposed Error 3694",
                             "upload Error 3694",
                             "dispose ok",
                             "dispose again ok",
                             "setter ok",
                         }));
}

// Newer content learns which side of the back buffer is out of range and the range itself.
TEST(Context3DScript, NewerContentHearsWhichBackBufferSideIsRefused) {
    const std::string body = "function report(w: int, h: int): void {\n"
                             "  try { c.configureBackBuffer(w, h, 0); trace(w, h, 'ok', c.backBufferWidth); }\n"
                             "  catch (e: Error) { trace(w, h, e.errorID, e.message, c.backBufferWidth); }\n"
                             "}\n"
                             "report(16, 16); report(64, 16); report(64, 64); report(100000, 64);\n";
    ScriptRun newer = RunWithContexts(body, 30);
    EXPECT_EQ(newer.lines, (std::vector<std::string>{"16 16 3780 Error #3780 0", "64 16 3781 Error #3781 0",
                                                     "64 64 ok 64", "100000 64 3780 Error #3780 0"}));
    ScriptRun older = RunWithContexts(body, 29);
    EXPECT_EQ(older.lines, (std::vector<std::string>{"16 16 3669 Error #3669 0", "64 16 3669 Error #3669 0",
                                                     "64 64 ok 64", "100000 64 3669 Error #3669 0"}));
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) text += {kDigits[b >> 4], kDigits[b & 15]};
    return text;
}

// A whole frame from script: program upload, streams, constants, a checked clear and draw, present.
TEST(Context3DScript, AFrameFromScriptReachesTheBackEnd) {
    const std::string vertex = Hex(AssemblePixasm("vertex\nmov op, va0\nmov v0, va1"));
    const std::string fragment = Hex(AssemblePixasm("fragment\nmov ft0, v0\nmul oc, ft0, fc0"));
    size_t executed = 0;
    int32_t command = -1;
    ScriptRun run = RunWithContexts(
        "function code(hex: String): ByteArray {\n"
        "  var b: ByteArray = new ByteArray(); b.endian = 'littleEndian';\n"
        "  for (var i: int = 0; i < hex.length; i += 2) b.writeByte(parseInt(hex.substr(i, 2), 16));\n"
        "  return b;\n"
        "}\n"
        "c.enableErrorChecking = true;\n"
        "c.configureBackBuffer(64, 64, 0);\n"
        "var p: Program3D = c.createProgram();\n"
        "p.upload(code('" +
            vertex + "'), code('" + fragment +
            "'));\n"
            "var vb: VertexBuffer3D = c.createVertexBuffer(3, 6);\n"
            "vb.uploadFromVector(Vector.<Number>([-1,-1,0, 1,0,0,  1,-1,0, 0,1,0,  0,1,0, 0,0,1]), 0, 3);\n"
            "var ib: IndexBuffer3D = c.createIndexBuffer(3);\n"
            "var order: Vector.<uint> = new Vector.<uint>(); order.push(0); order.push(1); order.push(2);\n"
            "ib.uploadFromVector(order, 0, 3);\n"
            "c.setProgram(p);\n"
            "c.setVertexBufferAt(0, vb, 0, 'float3');\n"
            "c.setVertexBufferAt(1, vb, 3, 'float3');\n"
            "c.setProgramConstantsFromVector('fragment', 0, Vector.<Number>([1, 1, 1, 1]));\n"
            "check('clear', function(): void { c.clear(0, 0, 0, 1); });\n"
            "check('draw', function(): void { c.drawTriangles(ib); });\n"
            "check('present', function(): void { c.present(); });\n",
        0, [&](PlayerZvmCore*) {
            if (g_lastMade == nullptr) return;
            g_lastMade->Flush();
            executed = g_lastMade->executed.size();
            if (executed > 1) command = g_lastMade->executed[1].command;
        });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"clear ok", "draw ok", "present ok"}));
    EXPECT_EQ(executed, 2u) << "the clear and the draw";
    EXPECT_EQ(command, int32_t(kCommandDraw));
    g_lastMade = nullptr;
}

// The read-back copies the back buffer's part of the bitmap and raises alpha to the colour bytes.
TEST(Context3DScript, DrawToBitmapDataKeepsPixelsPremultiplied) {
    g_paint = true;
    ScriptRun run = RunWithContexts("import zorvel.display.BitmapData;\n"
                                    "var bmp: BitmapData = new BitmapData(80, 40, true, 0);\n"
                                    "c.drawToBitmapData(bmp);\n"
                                    "trace('unconfigured', bmp.getPixel32(0, 0).toString(16));\n"
                                    "c.configureBackBuffer(64, 32, 0);\n"
                                    "c.clear();\n"
                                    "c.drawToBitmapData(bmp);\n"
                                    "trace(bmp.getPixel32(0, 0).toString(16), bmp.getPixel32(63, 31).toString(16),"
                                    " bmp.getPixel32(64, 0).toString(16), bmp.getPixel32(0, 32).toString(16));\n"
                                    "check('null', function(): void { c.drawToBitmapData(null); });\n"
                                    "var gone: BitmapData = new BitmapData(8, 8); gone.dispose();\n"
                                    "check('disposed bitmap', function(): void { c.drawToBitmapData(gone); });\n"
                                    "c.dispose();\n"
                                    "check('disposed context', function(): void { c.drawToBitmapData(bmp); });\n");
    g_paint = false;
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"unconfigured 0", "ffff8040 ffff8040 0 0", "null TypeError 2007",
                                        "disposed bitmap ArgumentError 2015", "disposed context Error 3694"}));
}

}  // namespace
