// A display object's blendShader: the shader's program blends the object's pixels with what lies
// beneath them (its first input the background, its second the object), and the object reports
// the "shader" blend mode; drawn beside cairo's drawing of the expected colours.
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

}  // namespace
