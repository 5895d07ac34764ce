// A display object's blendShader: the shader's program blends the object's pixels with what lies
// beneath them (its first input the background, its second the object), and the object reports
// the "shader" blend mode; and fills and lines painted by shaders. Drawn beside cairo's drawing of
// the expected colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ShaderScripts.h"
#include "StageMovieRun.h"

namespace {

using namespace stagemovie;

// dst = the background sampled at the pixel times "colour"; the object ("foreground") is
// declared and not read.
std::vector<uint8_t> TintBackgroundShader() {
    return hbcasm::AssembleShaderOrThrow(
        "version 1\nkernel \"TintBackground\"\nparam in float2 f0.xy \"_OutCoord\"\nparam in float4 f2 \"colour\"\n"
        "parammeta float4 \"defaultValue\" 1 1 1 1\ntexture 0 4 \"background\"\ntexture 1 4 \"foreground\"\n"
        "param out float4 f1 \"dst\"\ntexn f1, f0.xy, t0\nmul f1, f2\n");
}

std::string BlendedClass() {
    return R"(
package {
import zorvel.display.Shader;
import zorvel.display.Sprite;
import zorvel.utils.ByteArray;
public class Blended extends Sprite {
    private function box(colour: uint, x: int, y: int, w: int, h: int): Sprite {
        var s: Sprite = new Sprite();
        s.graphics.beginFill(colour);
        s.graphics.drawRect(0, 0, w, h);
        s.x = x;
        s.y = y;
        return s;
    }
    public function Blended() {
        super();
        var values: Array = )" +
           ByteList(TintBackgroundShader()) + R"(;
        var bytes: ByteArray = new ByteArray();
        for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);
        bytes.position = 0;
        var under: Sprite = this.box(0x3366CC, 0, 0, 40, 30);
        var over: Sprite = this.box(0x00FF00, 20, 10, 40, 30);
        this.addChild(under);
        this.addChild(over);
        var shader: Shader = new Shader(bytes);
        shader.data.colour.value = [1, 0.5, 0, 1];
        over.blendShader = shader;
        trace("after", over.blendMode);
        try {
            over.blendShader = null;
        } catch (e: TypeError) {
            trace("null", e.errorID, over.blendMode);
        }
        var empty: Shader = new Shader();
        empty.data = null;
        try {
            over.blendShader = empty;
        } catch (e: TypeError) {
            trace("no data", e.errorID);
        }
    }
}
}
)";
}

TEST(BlendShader, TheShaderBlendsTheObjectWithWhatLiesBeneath) {
    MovieRun run = Play(DocumentMovie(BlendedClass(), "Blended", 1), 2);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"after shader", "null 2007 shader", "no data 2007", "-- tick", "-- tick"}));
    ASSERT_EQ(run.frames.size(), 2u);
    // The object's area shows the background tinted (1, 0.5, 0): blue beneath becomes 0x333300,
    // white 0xFF8000; the green of the object itself shows nowhere.
    const std::vector<uint32_t> expected = CairoBoxes({
        {0, 0, 40, 30, 0x3366CC},
        {20, 10, 40, 30, 0xFF8000},
        {20, 10, 20, 20, 0x333300},
    });
    EXPECT_EQ(CountDifferent(run.frames.back().pixels, expected), 0);
}

// dst = "colour", whatever the pixel.
std::vector<uint8_t> ColourShader() {
    return hbcasm::AssembleShaderOrThrow(
        "version 1\nkernel \"Colour\"\nparam in float2 f0.xy \"_OutCoord\"\nparam in float4 f2 \"colour\"\n"
        "parammeta float4 \"defaultValue\" 1 1 1 1\nparam out float4 f1 \"dst\"\nmov f1, f2\n");
}

std::string ShaderFilledClass() {
    return R"(
package {
import zorvel.display.GraphicsEndFill;
import zorvel.display.GraphicsPath;
import zorvel.display.GraphicsShaderFill;
import zorvel.display.IGraphicsData;
import zorvel.display.Shader;
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.utils.ByteArray;
public class Filled extends Sprite {
    private function shader(r: Number, g: Number, b: Number): Shader {
        var values: Array = )" +
           ByteList(ColourShader()) + R"(;
        var bytes: ByteArray = new ByteArray();
        for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);
        bytes.position = 0;
        var s: Shader = new Shader(bytes);
        s.data.colour.value = [r, g, b, 1];
        return s;
    }
    public function Filled() {
        super();
        var filled: Shape = new Shape();
        filled.graphics.beginShaderFill(this.shader(1, 0.5, 0));
        filled.graphics.drawRect(10, 5, 30, 20);
        filled.graphics.endFill();
        // A line stroked by a shader of its own.
        filled.graphics.lineStyle(4, 0, 1, false, "normal", "none");
        filled.graphics.lineShaderStyle(this.shader(0, 0, 1));
        filled.graphics.moveTo(10, 40);
        filled.graphics.lineTo(60, 40);
        this.addChild(filled);
        // The copy paints with the shader too.
        var copy: Shape = new Shape();
        copy.graphics.copyFrom(filled.graphics);
        copy.x = 45;
        this.addChild(copy);
        // Drawn from data objects.
        var drawn: Shape = new Shape();
        var data: Vector.<IGraphicsData> = new Vector.<IGraphicsData>();
        data.push(new GraphicsShaderFill(this.shader(0, 1, 0)));
        var commands: Vector.<int> = new Vector.<int>();
        var points: Vector.<Number> = new Vector.<Number>();
        var corners: Array = [10, 50, 30, 50, 30, 58, 10, 58, 10, 50];
        for (var c: int = 0; c < corners.length; c += 2) {
            commands.push(c == 0 ? 1 : 2);
            points.push(corners[c]);
            points.push(corners[c + 1]);
        }
        data.push(new GraphicsPath(commands, points));
        data.push(new GraphicsEndFill());
        drawn.graphics.drawGraphicsData(data);
        this.addChild(drawn);
        // Moved on the next frame: drawn again from its fills.
        var ticks: int = 0;
        this.addEventListener("enterFrame", function (e: Object): void { if (++ticks == 2) filled.x = 2; });
        try { filled.graphics.beginShaderFill(null); } catch (e: TypeError) { trace("null", e.errorID); }
        var empty: Shader = new Shader();
        empty.data = null;
        try { filled.graphics.lineShaderStyle(empty); } catch (e: ArgumentError) { trace("no data", e.errorID); }
    }
}
}
)";
}

TEST(ShaderFill, FillsAndLinesPaintWithTheirShaders) {
    MovieRun run = Play(DocumentMovie(ShaderFilledClass(), "Filled", 1), 2);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"null 2007", "no data 2171", "-- tick", "-- tick"}));
    ASSERT_EQ(run.frames.size(), 2u);
    // The second frame draws the moved shape again from its fills.
    for (int32_t frame = 0; frame < 2; ++frame) {
        const int32_t dx = frame * 2;
        const std::vector<uint32_t> expected = CairoBoxes({
            {10 + dx, 5, 30, 20, 0xFF8000},
            {55, 5, 25, 20, 0xFF8000},
            {10 + dx, 38, 50, 4, 0x0000FF},
            {55, 38, 25, 4, 0x0000FF},
            {10, 50, 20, 8, 0x00FF00},
        });
        EXPECT_EQ(CountDifferent(run.frames[frame].pixels, expected), 0) << frame;
    }
}

}  // namespace
