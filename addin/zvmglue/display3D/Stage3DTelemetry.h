#pragma once
// The Stage3D metrics of the texture API: sent only while the player's telemetry session is open
// with its 3D category started; each record is built on the stack and written at once.

#include <cstdint>
#include <initializer_list>

class Context3DTextureBase;
class ZvmCore;

namespace display3d {

// A level upload: the resource's stamp, the bytes as handed to the back-end, their format and the
// texture's compression mode. side is -1 for a Texture, -2 for a RectangleTexture.
struct TextureUploadFacts {
    uint32_t textureId = 0;
    const uint8_t* srcdata = nullptr;
    int32_t srcbytesperline = 0, srcformat = 0, srccompressedformat = 0, srcw = 0, srch = 0;
    bool inverted = false;
    int32_t miplevel = 0;
    int64_t side = -1;
    // The level's size: wider uncompressed data is recorded cut to it.
    int32_t levelWidth = 0, levelHeight = 0;
};

bool Stage3DMetricsOn(ZvmCore* core);
void SendTextureUpload(ZvmCore* core, const TextureUploadFacts& facts);
// kind: 1 Texture, 2 CubeTexture, 3 RectangleTexture.
void SendTextureDispose(ZvmCore* core, int32_t kind, uint32_t textureId, bool disposedByGC);
// The bracket of a compressed container's upload (begin true, else end). kind: 1 Texture, 2 CubeTexture.
void SendFullUpload(ZvmCore* core, int32_t kind, bool begin, uint32_t textureId);
// createTexture (size is 0) and createCubeTexture (height is 0), createRectangleTexture (streamingLevels -1).
void SendTextureCreated(ZvmCore* core, int32_t kind, int32_t width, int32_t height, int32_t format,
                        bool optimizeForRenderToTexture, int32_t streamingLevels, const void* result);
void SendSetTextureAt(ZvmCore* core, int32_t sampler, const void* texture);
void SendSetRenderToTexture(ZvmCore* core, const void* texture, bool enableDepthAndStencil, int32_t surfaceSelector,
                            int32_t antiAlias, int32_t colorOutputIndex);
void SendSetScissorRectangle(ZvmCore* core, int32_t x, int32_t y, int32_t w, int32_t h);
// The Context3D calls whose records are a row of numbers and flags, in the order of their fields.
enum Context3DCall : int32_t {
    kCallConfigureBackBuffer,  // width, height (the configured size), antialias, depthstencil
    kCallClear,                // red, green, blue, alpha, depth, stencil, mask
    kCallDrawTriangles,        // indexBufferId, firstIndex, numTriangles
    kCallPresent,
    kCallSetVertexBufferAt,         // index, vertexBufferId, bufferOffset, format
    kCallSetProgram,                // programId
    kCallCreateIndexBuffer,         // count, resultId
    kCallCreateVertexBuffer,        // count, dwordsPerVertex, resultId
    kCallCreateProgram,             // resultId
    kCallSetStencilActions,         // triangleFace, compareMode, actionOnBothPass, actionOnDepthFail,
                                    // actionOnDepthPassStencilFail
    kCallSetStencilReferenceValue,  // referenceValue, readMask, writeMask
    kCallSetDepthTest,              // depthMask, passCompareMode
    kCallSetSamplerStateAt,         // sampler, wrapi, filteri, mipfilteri
    kCallSetCulling,                // triangleFaceToCull
    kCallSetBlendFactors,           // sourceFactor, destFactor
    kCallSetColorMask,              // red, green, blue, alpha
    kCallDrawToBitmapData,
    kCallIndexBufferDispose,         // indexBufferId, disposedByGC
    kCallIndexBufferUpload32,        // indexBufferId, source (4 bytes per index), offset, count
    kCallIndexBufferUpload16,        // indexBufferId, source (2 bytes per index), offset, count
    kCallVertexBufferUploadDouble,   // vertexBufferId, source (8 bytes per value), startVertex, countVertices
    kCallVertexBufferUpload,         // vertexBufferId, src, bytesPerVertex, startVertex, numVertices
    kCallVertexBufferDispose,        // vertexBufferId, disposedByGC
    kCallProgramUpload,              // programId, vertexProgram, fragmentProgram
    kCallProgramDispose,             // programId, disposedByGC
    kCallSetProgramConstantsDouble,  // programType, firstRegister, data (32 bytes per register), numRegisters
    kCallSetProgramConstants,        // programType, firstRegister, data (16 bytes per register), numRegisters
};

// One field value of such a record.
struct CallField {
    enum Kind : uint8_t { kInt, kUint, kBool, kDouble, kId, kBytes };
    Kind kind;
    double number;
    uint64_t id;  // an identity, or a byte count
    const void* bytes = nullptr;
    static CallField Int(int32_t v) { return {kInt, double(v), 0}; }
    static CallField Uint(uint32_t v) { return {kUint, double(v), 0}; }
    static CallField Bool(bool v) { return {kBool, v ? 1.0 : 0.0, 0}; }
    static CallField Double(double v) { return {kDouble, v, 0}; }
    static CallField Id(const void* object) { return {kId, 0, uint64_t(reinterpret_cast<uintptr_t>(object))}; }
    // A copy of the bytes goes into the record.
    static CallField Bytes(const void* data, uint64_t count) { return {kBytes, 0, count, data}; }
};

void SendContext3DCall(ZvmCore* core, Context3DCall call, std::initializer_list<CallField> fields);

// A layer's requestContext3D: the render mode's and the profile's codes.
void SendRequestContext3D(ZvmCore* core, int32_t mode, int32_t profile);

}  // namespace display3d
