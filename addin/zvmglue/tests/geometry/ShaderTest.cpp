// Shader, ShaderData, ShaderInput and ShaderParameter through script: bytecode written by hbcasm
// loaded into ShaderData, the properties it declares, the precision hint and the input checks
// that every user of a shader runs (here through ShaderJob, the user that raises them at start).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "ShaderScripts.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ShaderScript, DataDeclaresEachInputAndParameterAsAProperty) {
    const std::string body =
        "var bytes: ByteArray = bytesOf(" + ByteList(TintShader()) +
        ");\n"
        "bytes.endian = 'littleEndian';\n"
        "var data: ShaderData = new ShaderData(bytes);\n"
        "trace(bytes.endian, bytes.position == bytes.length);\n"
        "var src: ShaderInput = data.src;\n"
        "trace('src', src.index, src.channels, src.input, src.width, src.height);\n"
        "var colour: ShaderParameter = data.colour;\n"
        "trace('colour', colour.type, colour.index, colour.value);\n"
        "trace('keys', keysOf(data));\n"
        "var weights: ShaderInput = data.weights;\n"
        "trace('weights', weights.index, weights.channels);\n"
        // The same ByteArray read again from its start, by a reader and properties of its own; a
        // ShaderData of other bytecode has only the properties of that bytecode.
        "bytes.position = 5;\n"
        "var again: ShaderData = new ShaderData(bytes);\n"
        "trace('again', keysOf(again), bytes.position == bytes.length, again.src != src);\n"
        "var other: ShaderData = new ShaderData(bytesOf(" +
        ByteList(CoordinateShader()) +
        "));\n"
        "trace('other', keysOf(other));\n"
        "var shader: Shader = new Shader(bytes);\n"
        "trace('shader', shader.data.src.index, shader.precisionHint);\n"
        "shader.precisionHint = 'fast'; trace(shader.precisionHint);\n"
        "shader.precisionHint = 'full'; trace(shader.precisionHint);\n"
        "var hints: Array = ['FAST', null, ''];\n"
        "for (var h: int = 0; h < hints.length; h++) {\n"
        "  var hint: String = hints[h];\n"
        "  try { shader.precisionHint = hint; trace('accepted', hint); }\n"
        "  catch (e: Error) { trace('hint', hint, e.errorID, shader.precisionHint); }\n"
        "}\n"
        "var values: Array = [null, 5, new Object(), new Array()];\n"
        "for (var v: int = 0; v < values.length; v++) {\n"
        "  var value: Object = values[v];\n"
        "  try { src.input = value; trace('accepted', value); }\n"
        "  catch (e: Error) { trace('input', e.errorID, src.input); }\n"
        "}\n"
        "src.input = new BitmapData(2, 2); trace(src.input is BitmapData);\n"
        "src.input = new Vector.<Number>(); trace(src.input is Vector.<Number>);\n"
        "src.input = bytes; trace(src.input == bytes);\n"
        "src.width = -3; src.height = 9000; trace(src.width, src.height);\n"
        "colour.value = [0.5]; trace(colour.value);\n"
        "try { new ShaderData(null); } catch (e: Error) { trace('null', e.errorID); }\n"
        "var badBytes: ByteArray = bytesOf([1, 2, 3, 4, 5, 6, 7, 8, 9]); badBytes.endian = 'littleEndian';\n"
        "try { new ShaderData(badBytes); } catch (e: Error) { trace('bad', e.errorID, badBytes.endian); }\n"
        "var shared: ByteArray = bytesOf(" +
        ByteList(TintShader()) +
        ");\n"
        "shared.shareable = true;\n"
        "try { new ShaderData(shared); } catch (e: Error) { trace('shared', e.errorID); }\n";
    ScriptRun run = RunScripts({ShaderProgramText(body)});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"bigEndian true",
                                "src 0 4 null 0 0",
                                "colour float4 0 1,1,1,1",
                                "keys colour,src,weights",
                                "weights 1 1",
                                "again colour,src,weights true true",
                                "other scale",
                                "shader 0 full",
                                "fast",
                                "full",
                                "hint FAST 2004 full",
                                "hint null 2004 full",
                                "hint  2004 full",
                                "input 2004 null",
                                "input 2004 null",
                                "input 2004 null",
                                "input 2004 null",
                                "true",
                                "true",
                                "true",
                                "-3 9000",
                                "0.5",
                                "null 2007",
                                "bad 2004 bigEndian",
                                "shared 3735"}));
}

// Each case sets Tint's two inputs, then starts a job into a 2 x 2 ByteArray; the input check
// raises its id with the failing input's name.
TEST(ShaderScript, InputChecksRaiseTheirIdsBeforeAJobStarts) {
    const std::string body =
        "var shader: Shader = new Shader(bytesOf(" + ByteList(TintShader()) +
        "));\n"
        "function floats(n: int): ByteArray {\n"
        "  var b: ByteArray = new ByteArray(); b.length = n; return b;\n"
        "}\n"
        "function numbers(n: int): Vector.<Number> {\n"
        "  var v: Vector.<Number> = new Vector.<Number>(); v.length = n; return v;\n"
        "}\n"
        "function attempt(what: String, src: Object, w: int, h: int, weights: Object): void {\n"
        "  shader.data = new ShaderData(bytesOf(" +
        ByteList(TintShader()) +
        "));\n"
        "  if (src != null) shader.data.src.input = src;\n"
        "  shader.data.src.width = w; shader.data.src.height = h;\n"
        "  if (weights != null) shader.data.weights.input = weights;\n"
        "  shader.data.weights.width = 2; shader.data.weights.height = 2;\n"
        "  try { new ShaderJob(shader, new ByteArray(), 2, 2).start(true); trace(what, 'ran'); }\n"
        "  catch (e: Error) { trace(what, e.errorID); }\n"
        "}\n"
        "attempt('exact', floats(64), 2, 2, numbers(4));\n"
        "attempt('short', floats(63), 2, 2, numbers(4));\n"
        "attempt('short vector', numbers(15), 2, 2, numbers(4));\n"
        "attempt('too wide', floats(1 << 20), 8193, 2, numbers(4));\n"
        "attempt('no width', floats(64), 0, 2, numbers(4));\n"
        "attempt('unset', null, 2, 2, numbers(4));\n"
        "attempt('weights unset', floats(64), 2, 2, null);\n"
        "attempt('bitmap', new BitmapData(2, 2), 0, 0, numbers(4));\n"
        "attempt('short weights', floats(64), 2, 2, numbers(3));\n"
        // A byte array input is read from its start, and left after the floats read.
        "var kept: ByteArray = floats(80); kept.position = 7;\n"
        "attempt('kept', kept, 2, 2, numbers(4)); trace('position', kept.position);\n"
        // A ShaderInput property replaced by another value is not an input (the program samples
        // only src, so it runs); no input before the first undefined one is 2167.
        "shader.data.weights = 5;\n"
        "try { new ShaderJob(shader, new ByteArray(), 2, 2).start(true); trace('replaced ran'); }\n"
        "catch (e: Error) { trace('replaced', e.errorID); }\n"
        "shader.data.src = undefined;\n"
        "try { new ShaderJob(shader, new ByteArray(), 2, 2).start(true); } catch (e: Error) { "
        "trace('undefined', e.errorID); }\n"
        // A bitmap target checks the output's channels: the coordinate shader writes four.
        "var coords: Shader = new Shader(bytesOf(" +
        ByteList(CoordinateShader()) +
        "));\n"
        "new ShaderJob(coords, new BitmapData(3, 3), 0, 0).start(true); trace('bitmap output');\n";
    ScriptRun run = RunScripts({ShaderProgramText(body)});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"exact ran", "short 2165", "short vector 2165", "too wide 2177", "no width 2166",
                                "unset 2164", "weights unset 2164", "bitmap ran", "short weights 2165", "kept ran",
                                "position 64", "replaced ran", "undefined 2167", "bitmap output"}));
}

TEST(ShaderScript, AShaderFilterRunsItsShadersProgramOverTheFilteredImage) {
    const std::string body =
        "import zorvel.filters.ShaderFilter;\n"
        "import zorvel.geom.Point;\n"
        "var shader: Shader = new Shader(bytesOf(" +
        ByteList(FilterTintShader()) +
        "));\n"
        "shader.data.colour.value = [0.5, 1, 0, 1];\n"
        "var f: ShaderFilter = new ShaderFilter(shader);\n"
        "trace(f.shader == shader, f.clone(), f.leftExtension, f.topExtension, f.rightExtension, f.bottomExtension);\n"
        "f.leftExtension = 2; f.bottomExtension = 5; f.rightExtension = 3;\n"
        "trace(f.leftExtension, f.topExtension, f.rightExtension, f.bottomExtension);\n"
        "try { f.topExtension = -1; } catch (e: RangeError) { trace('extension', e.errorID, f.topExtension); }\n"
        "try { f.shader = null; } catch (e: TypeError) { trace('null', e.errorID); }\n"
        "try { f.shader = new Shader(); } catch (e: ArgumentError) { trace('empty', e.errorID, f.shader == shader); }\n"
        "f.leftExtension = 0; f.bottomExtension = 0; f.rightExtension = 0;\n"
        "var src: BitmapData = new BitmapData(2, 1, false, 0x80FF40);\n"
        "var out: BitmapData = new BitmapData(2, 1, false, 0);\n"
        "out.applyFilter(src, src.rect, new Point(0, 0), f);\n"
        "trace(out.getPixel(0, 0).toString(16), out.getPixel(1, 0).toString(16));\n"
        // The program is built at each use: a new parameter value is seen by the next one.
        "shader.data.colour.value = [1, 0, 1, 1];\n"
        "out.applyFilter(src, src.rect, new Point(0, 0), f);\n"
        "trace(out.getPixel(0, 0).toString(16));\n"
        "try { out.applyFilter(src, src.rect, new Point(0, 0), new ShaderFilter()); }\n"
        "catch (e: ArgumentError) { trace('no shader', e.errorID); }\n"
        // Parameter elements are numbers: others, strings and objects alike, are refused.
        "for each (var bad: Object in ['1', {valueOf: function(): Number { return 1; }}, true, null]) {\n"
        "  shader.data.colour.value = [1, bad, 1, 1];\n"
        "  try { out.applyFilter(src, src.rect, new Point(0, 0), f); trace('ran'); }\n"
        "  catch (e: ArgumentError) { trace('element', e.errorID); }\n"
        "}\n";
    ScriptRun run = RunScripts({ShaderProgramText(body)});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true null 0 0 0 0", "2 0 3 5", "extension 2006 0", "null 2007", "empty 2171 true",
                                "40ff00 40ff00", "800040", "no shader 2171", "element 2004", "element 2004",
                                "element 2004", "element 2004"}));
}

// A display object's shader filter reads back through `filters` as a new ShaderFilter of the same
// Shader and extensions, a new one at every read, also after a full collection took the script
// filter (the list names the Shader without holding it: the object holds it).
TEST(ShaderScript, AShaderFilterReadsBackFromADisplayObjectsFilters) {
    const std::string first =
        "import zorvel.display.Sprite;\n"
        "import zorvel.filters.ShaderFilter;\n"
        "var shaded: Sprite = new Sprite();\n"
        "var shader: Shader = new Shader(bytesOf(" +
        ByteList(FilterTintShader()) +
        "));\n"
        "var f: ShaderFilter = new ShaderFilter(shader);\n"
        "f.leftExtension = 2; f.bottomExtension = 5;\n"
        "shaded.filters = [f];\n"
        "var back: Array = shaded.filters;\n"
        "trace(back.length, back[0] is ShaderFilter, back[0] != f, back[0].shader == shader, back[0].leftExtension,"
        " back[0].bottomExtension, shaded.filters[0] != back[0]);\n"
        "f = null; shader = null; back = null;\n";
    const std::string second = "import zorvel.filters.ShaderFilter;\n"
                               "var again: ShaderFilter = shaded.filters[0] as ShaderFilter;\n"
                               "trace(again.shader.data.colour.type, again.leftExtension);\n";
    ScriptRunOptions options;
    options.remote = true;
    ScriptRun run = RunPrograms({ShaderProgramText(first), ShaderProgramText(second)}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"1 true true true 2 5 true", "float4 2"}));
}

}  // namespace
