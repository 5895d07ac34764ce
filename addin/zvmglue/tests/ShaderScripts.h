#pragma once
// The shaders the shader tests load (written by hbcasm) and the script frame around their bodies.

#include <cstdint>
#include <string>
#include <vector>

#include "hbcasm/ShaderAssembler.h"

// dst = the "src" input sampled at the pixel times the "colour" parameter (default 1, 1, 1, 1);
// a second, one-channel input "weights" is declared and never read.
inline std::vector<uint8_t> TintShader() {
    return hbcasm::AssembleShaderOrThrow(
        "version 1\nkernel \"Tint\"\nparam in float2 f0.xy \"_OutCoord\"\nparam in float4 f2 \"colour\"\n"
        "parammeta float4 \"defaultValue\" 1 1 1 1\ntexture 0 4 \"src\"\ntexture 1 1 \"weights\"\n"
        "param out float4 f1 \"dst\"\ntexn f1, f0.xy, t0\nmul f1, f2\n");
}

// dst = the one input "src" sampled at the pixel times "colour" (default 1, 1, 1, 1): a filter's
// program.
inline std::vector<uint8_t> FilterTintShader() {
    return hbcasm::AssembleShaderOrThrow(
        "version 1\nkernel \"FilterTint\"\nparam in float2 f0.xy \"_OutCoord\"\nparam in float4 f2 \"colour\"\n"
        "parammeta float4 \"defaultValue\" 1 1 1 1\ntexture 0 4 \"src\"\n"
        "param out float4 f1 \"dst\"\ntexn f1, f0.xy, t0\nmul f1, f2\n");
}

// dst = (x * scale.x, y * scale.y, scale.z, scale.w) at the pixel centre (x, y); no inputs.
inline std::vector<uint8_t> CoordinateShader() {
    return hbcasm::AssembleShaderOrThrow(
        "version 1\nkernel \"Coordinates\"\nparam in float2 f0.xy \"_OutCoord\"\nparam in float4 f2 \"scale\"\n"
        "param out float4 f1 \"dst\"\nmov f1.xy, f0.xy\nmul f1.xy, f2.xy\nmov f1.zw, f2.zw\n");
}

// The bytes as a script array literal.
inline std::string ByteList(const std::vector<uint8_t>& bytes) {
    std::string text = "[";
    for (size_t i = 0; i < bytes.size(); ++i) text += (i ? "," : "") + std::to_string(bytes[i]);
    return text + "]";
}

// The body with the shader classes imported, bytesOf (an array of byte values into a ByteArray)
// and keysOf (a ShaderData's property names, sorted).
inline std::string ShaderProgramText(const std::string& body) {
    return "import zorvel.display.Shader;\n"
           "import zorvel.display.ShaderData;\n"
           "import zorvel.display.ShaderInput;\n"
           "import zorvel.display.ShaderParameter;\n"
           "import zorvel.display.ShaderJob;\n"
           "import zorvel.display.BitmapData;\n"
           "import zorvel.events.ShaderEvent;\n"
           "import zorvel.utils.ByteArray;\n"
           "function bytesOf(values: Array): ByteArray {\n"
           "  var b: ByteArray = new ByteArray();\n"
           "  for (var i: int = 0; i < values.length; i++) b.writeByte(values[i]);\n"
           "  b.position = 0;\n"
           "  return b;\n"
           "}\n"
           "function keysOf(o: Object): String {\n"
           "  var names: Array = [];\n"
           "  for (var k: String in o) names.push(k);\n"
           "  names.sort();\n"
           "  return names.join(',');\n"
           "}\n" +
           body;
}
