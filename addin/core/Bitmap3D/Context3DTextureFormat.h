#pragma once

#include <cstdint>

// Texture storage formats, ids 1-15 (0 and 16 are empty rows).
enum Context3DTextureFormatId : int32_t {
    kFormatBgra = 1,
    kFormatRgbaHalfFloat,
    kFormatRgFloat,
    kFormatRgbaFloat,
    kFormatRFloat,
    kFormatCompressed,
    kFormatRgHalfFloat,
    kFormatCompressedAlpha,
    kFormatBgrPacked565,
    kFormatBgraPacked4444,
    kFormatBgraSRGB,
    kFormatCompressedSRGB,
    kFormatCompressedAlphaSRGB,
    kFormatCompressedYCoCgAlpha,
    kFormatCompressedYCoCgAlphaSRGB,
    kFormatCount = 17,
};

struct Context3DTextureFormat {
    int32_t id;
    const char* scriptName;
    uint32_t bytesPerBlock;
    int32_t minProfile;
    uint8_t renderable;
    uint8_t samplerFormat;  // the format nibble a sampler token must carry
    uint32_t blockEdge;     // pixels
    int32_t baseFormat;     // the format whose storage it shares
};
extern const Context3DTextureFormat kContext3DTextureFormats[kFormatCount];
