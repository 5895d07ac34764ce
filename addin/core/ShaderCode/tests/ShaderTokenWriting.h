// Token streams written by hand for the shader tests: instruction, destination and source tokens,
// and a pixel shader 3.0 stream turned into GLSL.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ShaderCode/ShaderCode.h"
#include "core/ShaderCode/ShaderTokenCodes.h"

namespace shader_tokens {

using namespace ShaderTokenCodes;

constexpr uint32_t kPixelShader3 = 0xFFFF0300;

constexpr uint32_t kX = 1, kY = 2, kXY = 3, kXYZ = 7, kAll = 0xF;
constexpr uint32_t kSaturate = 1, kPartial = 2;
constexpr uint32_t kGreater = 1, kLess = 4;

inline uint32_t Op(uint32_t opcode, uint32_t operands, uint32_t control = 0) {
    return opcode | control << 16 | operands << 24;
}
inline uint32_t Reg(uint32_t type, uint32_t number) {
    return 0x80000000u | (type & 7) << 28 | (type >> 3) << 11 | number;
}
inline uint32_t D(uint32_t type, uint32_t n, uint32_t mask = kAll, uint32_t modifier = 0, uint32_t shift = 0) {
    return Reg(type, n) | mask << 16 | modifier << 20 | shift << 24;
}
inline uint32_t S(uint32_t type, uint32_t n, uint32_t swizzle = 0xE4, uint32_t modifier = 0) {
    return Reg(type, n) | swizzle << 16 | modifier << 24;
}
inline uint32_t R(uint32_t n, uint32_t mask = kAll) { return D(kTemp, n, mask); }
inline uint32_t Rs(uint32_t n, uint32_t swizzle = 0xE4, uint32_t modifier = 0) {
    return S(kTemp, n, swizzle, modifier);
}
inline uint32_t C(uint32_t n, uint32_t swizzle = 0xE4) { return S(kConst, n, swizzle); }
inline uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }
inline uint32_t Out() { return D(kColorOut, 0); }

using Tokens = std::vector<uint32_t>;

// A sampler declaration of the given texture type for sN.
inline Tokens Sampler(uint32_t n, uint32_t textureType) {
    return {Op(kDcl, 2), 0x80000000u | textureType << 27, D(kSampler, n)};
}

inline Tokens Join(std::initializer_list<Tokens> parts) {
    Tokens all;
    for (const Tokens& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline std::string Generate(const Tokens& body, uint32_t target = 0x0DE1) {
    Tokens tokens{kPixelShader3};
    tokens.insert(tokens.end(), body.begin(), body.end());
    tokens.push_back(kShaderTokenEnd);
    ShaderText text;
    ShaderCode::GenerateGLSL(tokens.data(), static_cast<int64_t>(tokens.size()), text, target);
    return std::string(text.Data(), static_cast<size_t>(text.Length()));
}

}  // namespace shader_tokens
