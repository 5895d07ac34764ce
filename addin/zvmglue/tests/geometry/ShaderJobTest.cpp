// ShaderJob through script: jobs run on the "ShaderJobManager" workers into a ByteArray, a Vector
// of Number and a BitmapData, each result beside the shader's formula computed here; completion
// from the host's idle step with "complete", the synchronous wait without it, cancelling, the
// start errors, and jobs that outlive their script references or the host.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ScriptRunner.h"
#include "ShaderScripts.h"
#include "zvmglue/geometry/ShaderJobGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

bool HasLine(const std::string& line) {
    for (const std::string& l : CurrentLines())
        if (l == line) return true;
    return false;
}

// Runs the host's idle step until the script traced the line; each step collects what the
// workers finished or hands them the rest. The limit only ends a test that failed.
std::function<void(PlayerZvmCore*)> IdleUntil(const std::string& line) {
    return [line](PlayerZvmCore* core) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!HasLine(line) && std::chrono::steady_clock::now() < limit) {
            core->OnIdle();
            std::this_thread::yield();
        }
        EXPECT_TRUE(HasLine(line)) << line;
    };
}

// Numbers as the script's String(Number) writes them for the values used here.
std::string Text(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
    return out;
}

// Made on use: the assembler's tables are not ready while statics are made.
std::string Frame() {
    return "var coords: Shader = new Shader(bytesOf(" + ByteList(CoordinateShader()) +
           "));\n"
           "var tint: Shader = new Shader(bytesOf(" +
           ByteList(TintShader()) +
           "));\n"
           "function floatsOf(b: ByteArray): String {\n"
           "  var out: Array = []; b.position = 0;\n"
           "  while (b.bytesAvailable >= 4) out.push(b.readFloat());\n"
           "  return out.join(',');\n"
           "}\n"
           "function pixelsOf(b: BitmapData): String {\n"
           "  var out: Array = [];\n"
           "  for (var y: int = 0; y < b.height; y++)\n"
           "    for (var x: int = 0; x < b.width; x++) out.push(b.getPixel32(x, y).toString(16));\n"
           "  return out.join(',');\n"
           "}\n";
}

// The coordinate shader's floats over a width x height output with scale (sx, sy, z, w).
std::string CoordinateFloats(int width, int height, float sx, float sy, float z, float w) {
    std::vector<std::string> parts;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (float v : {(static_cast<float>(x) + 0.5f) * sx, (static_cast<float>(y) + 0.5f) * sy, z, w})
                parts.push_back(Text(v));
        }
    }
    return Join(parts);
}

class ShaderJobScript : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { SetShaderJobWorkersForTesting(GetParam()); }
    void TearDown() override { SetShaderJobWorkersForTesting(0); }
};

TEST_P(ShaderJobScript, EachTargetKindReceivesTheShadersFormulaAndHearsComplete) {
    const std::string body =
        Frame() +
        "var left: int = 4;\n"
        "function finished(what: String, job: ShaderJob, result: String): void {\n"
        "  trace(what, job.progress, result);\n"
        "  if (--left == 0) trace('done');\n"
        "}\n"
        "coords.data.scale.value = [2, 3, 0.25, -1];\n"
        "var big: ByteArray = new ByteArray();\n"
        "var little: ByteArray = new ByteArray(); little.endian = 'littleEndian';\n"
        "var bigJob: ShaderJob = new ShaderJob(coords, big, 3, 2);\n"
        "bigJob.addEventListener('complete', function(e: ShaderEvent): void {\n"
        "  finished('big', bigJob, big.length + ' ' + big.position + ' ' + (e.byteArray == big) + ' ' +\n"
        "           (e.bitmapData == null) + ' ' + (e.vector == null) + ' ' + floatsOf(big));\n"
        "});\n"
        "var littleJob: ShaderJob = new ShaderJob(coords, little, 3, 2);\n"
        "littleJob.addEventListener('complete', function(e: ShaderEvent): void {\n"
        "  finished('little', littleJob, little.length + ' ' + floatsOf(little));\n"
        "});\n"
        // Tint reads a 2 x 2 four-channel ByteArray input (64 bytes) into a Vector of Number.
        "var src: ByteArray = new ByteArray();\n"
        "for (var k: int = 0; k < 16; k++) src.writeFloat(k * 0.25);\n"
        "tint.data.src.input = src; tint.data.src.width = 2; tint.data.src.height = 2;\n"
        "var weights: Vector.<Number> = new Vector.<Number>(); weights.push(1, 1, 1, 1);\n"
        "tint.data.weights.input = weights; tint.data.weights.width = 2; tint.data.weights.height = 2;\n"
        "tint.data.colour.value = [0.5, 2, 1, -1];\n"
        "var numbers: Vector.<Number> = new Vector.<Number>();\n"
        "var vectorJob: ShaderJob = new ShaderJob(tint, numbers, 2, 2);\n"
        "vectorJob.addEventListener('complete', function(e: ShaderEvent): void {\n"
        "  finished('vector', vectorJob, numbers.length + ' ' + (e.vector == numbers) + ' ' + numbers.join(','));\n"
        "});\n"
        // A bitmap target takes its size from the bitmap; the job's own size is not used.
        "var pixels: BitmapData = new BitmapData(5, 3, true, 0);\n"
        "coords.precisionHint = 'fast';\n"
        "var bitmapJob: ShaderJob = new ShaderJob(coords, pixels, 1, 1);\n"
        "bitmapJob.addEventListener('complete', function(e: ShaderEvent): void {\n"
        "  finished('bitmap', bitmapJob, (e.bitmapData == pixels) + ' ' + pixelsOf(pixels));\n"
        "});\n"
        "trace('before', bigJob.progress);\n"
        "bigJob.start(); littleJob.start(); vectorJob.start();\n"
        "coords.data.scale.value = [0.125, 0.125, 0.5, 1];\n"
        "bitmapJob.start();\n"
        // The jobs took their programs at start: the parameter changes above changed nothing.
        "coords.data.scale.value = [9, 9, 9, 9];\n"
        "trace('started', bigJob.progress, bitmapJob.progress, big.length, numbers.length);\n";
    ScriptRun run = RunScripts({ShaderProgramText(body)}, IdleUntil("done"));
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);

    const std::string floats = CoordinateFloats(3, 2, 2, 3, 0.25f, -1);
    std::vector<std::string> tinted;
    const float colour[4] = {0.5f, 2, 1, -1};
    for (int k = 0; k < 16; ++k) tinted.push_back(Text(static_cast<float>(k * 0.25f) * colour[k % 4]));
    std::vector<std::string> pixels;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            auto level = [](float v) { return static_cast<uint32_t>(std::nearbyint(v * 255.0f)); };
            const uint32_t red = level((static_cast<float>(x) + 0.5f) * 0.125f);
            const uint32_t green = level((static_cast<float>(y) + 0.5f) * 0.125f);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", 0xFF000000u | red << 16 | green << 8 | level(0.5f));
            pixels.push_back(hex);
        }
    }
    EXPECT_EQ(run.lines,
              (Lines{"before NaN", "started 0 0 0 0", "big 1 96 0 true true true " + floats, "little 1 96 " + floats,
                     "vector 1 16 true " + Join(tinted), "bitmap 1 true " + Join(pixels), "done"}));
}

TEST_P(ShaderJobScript, WaitingCancellingAndStartErrors) {
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.dwzVersion = 13;
    options.after = IdleUntil("after 1 1 16 done");
    const std::string body =
        Frame() +
        "function refuse(what: String, f: Function): void {\n"
        "  try { f(); trace(what, 'accepted'); } catch (e: Error) { trace(what, e.errorID); }\n"
        "}\n"
        "coords.data.scale.value = [1, 1, 1, 1];\n"
        "var waited: ByteArray = new ByteArray();\n"
        "var job1: ShaderJob = new ShaderJob(coords, waited, 3, 2);\n"
        "job1.addEventListener('complete', function(e: ShaderEvent): void { trace('unexpected wait event'); });\n"
        "job1.start(true);\n"
        "trace('waited', waited.length, job1.progress, floatsOf(waited));\n"
        "refuse('twice', function(): void { job1.start(); });\n"
        "var untouched: ByteArray = new ByteArray(); untouched.writeByte(7);\n"
        "var job2: ShaderJob = new ShaderJob(coords, untouched, 3, 2);\n"
        "job2.addEventListener('complete', function(e: ShaderEvent): void { trace('unexpected cancel event'); });\n"
        "job2.start(); job2.cancel();\n"
        // A bitmap disposed before the idle step gets nothing and no event.
        "var gone: BitmapData = new BitmapData(4, 4);\n"
        "var job4: ShaderJob = new ShaderJob(coords, gone, 0, 0);\n"
        "job4.addEventListener('complete', function(e: ShaderEvent): void { trace('unexpected dispose event'); });\n"
        "job4.start(); gone.dispose();\n"
        "var last: ByteArray = new ByteArray();\n"
        "var job3: ShaderJob = new ShaderJob(coords, last, 1, 1);\n"
        // Jobs complete in the order they started: job2 is complete when job3's event comes.
        "job3.addEventListener('complete', function(e: ShaderEvent): void {\n"
        "  trace('after', untouched.length, job2.progress, last.length, 'done');\n"
        "});\n"
        "job3.start();\n"
        "refuse('no shader', function(): void { new ShaderJob(null, last, 1, 1).start(); });\n"
        "refuse('no bytecode', function(): void { new ShaderJob(new Shader(), last, 1, 1).start(); });\n"
        "refuse('null target', function(): void { new ShaderJob(coords, null, 1, 1).start(); });\n"
        "refuse('undefined target', function(): void { var j: ShaderJob = new ShaderJob(coords, null, 1, 1);\n"
        "  j.target = undefined; j.start(); });\n"
        "refuse('object target', function(): void { new ShaderJob(coords, new Object(), 1, 1).start(); });\n"
        "refuse('no width', function(): void { new ShaderJob(coords, last, 0, 1).start(); });\n"
        "refuse('too wide', function(): void { new ShaderJob(coords, last, 8192, 1).start(); });\n"
        "refuse('wide bitmap', function(): void { new ShaderJob(coords, new BitmapData(8192, 1), 1, 1).start(); "
        "});\n"
        "var failed: ShaderJob = new ShaderJob(coords, null, 1, 1);\n"
        "refuse('failed start', function(): void { failed.start(); });\n"
        "trace('failed', failed.progress);\n"
        // The wait completes the jobs queued before it too: job3 hears "complete" from inside it.
        "failed.target = new Vector.<Number>(); failed.start(true); trace('restarted', failed.target.length);\n";
    ScriptRun run = RunPrograms({ShaderProgramText(body)}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"waited 96 1 " + CoordinateFloats(3, 2, 1, 1, 1, 1), "twice 2172", "no shader 2007",
                                "no bytecode 2171", "null target 2007", "undefined target 2004", "object target 2004",
                                "no width 2004", "too wide 1000", "wide bitmap 1000", "failed start 2007", "failed NaN",
                                "after 1 1 16 done", "restarted 4"}));
}

INSTANTIATE_TEST_SUITE_P(Workers, ShaderJobScript, ::testing::Values(1, 4));

TEST(ShaderJobLifetime, AJobOutlivesItsScriptReferencesAndTheHostStopsRunningJobs) {
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = true;
    const std::string first = Frame() + "coords.data.scale.value = [1, 2, 3, 4];\n"
                                        "function startUnreferenced(): void {\n"
                                        "  var out: ByteArray = new ByteArray();\n"
                                        "  var job: ShaderJob = new ShaderJob(coords, out, 64, 64);\n"
                                        "  job.addEventListener('complete', function(e: ShaderEvent): void {\n"
                                        "    trace('kept', e.byteArray.length);\n"
                                        "  });\n"
                                        "  job.start();\n"
                                        "}\n"
                                        "startUnreferenced();\n";
    // Started last and never waited for: the host goes while it may still run.
    const std::string second = Frame() + "for (var i: int = 0; i < 4; i++)\n"
                                         "  new ShaderJob(coords, new ByteArray(), 1024, 256).start();\n"
                                         "trace('queued');\n";
    options.after = IdleUntil("kept 65536");
    ScriptRun run = RunPrograms({ShaderProgramText(first), ShaderProgramText(second)}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines.front(), "queued");
}

}  // namespace
