#pragma once

#include <cstdint>

class Context3DResource;
class Context3DIndexBuffer;
class Context3DVertexBuffer;
class Context3DTextureBase;
class Context3DProgram;

// Codes of the recorded state (the script strings that map to them are parsed by the script classes).
enum Context3DBlendFactor : int32_t {
    kBlendZero = 0,
    kBlendOne,
    kBlendSourceColor,
    kBlendSourceAlpha,
    kBlendOneMinusSourceAlpha,
    kBlendOneMinusSourceColor,
    kBlendDestinationColor,
    kBlendDestinationAlpha,
    kBlendOneMinusDestinationAlpha,
    kBlendOneMinusDestinationColor,
};
enum Context3DCompareMode : int32_t {
    kCompareAlways = 0,
    kCompareNever,
    kCompareLess,
    kCompareLessEqual,
    kCompareEqual,
    kCompareGreaterEqual,
    kCompareGreater,
    kCompareNotEqual,
};
enum Context3DStencilAction : int32_t {
    kStencilKeep = 0,
    kStencilZero,
    kStencilIncrementSaturate,
    kStencilDecrementSaturate,
    kStencilInvert,
    kStencilIncrementWrap,
    kStencilDecrementWrap,
    kStencilSet,
};
enum Context3DTriangleFace : int32_t { kFaceNone = 0, kFaceFront = 1, kFaceBack = 2, kFaceFrontAndBack = 3 };
enum Context3DVertexFormat : int32_t {
    kVertexFloat1 = 16,
    kVertexFloat2 = 32,
    kVertexFloat3 = 48,
    kVertexFloat4 = 64,
    kVertexBytes4 = 65,
};
enum Context3DProgramType : int32_t { kProgramVertex = 0, kProgramFragment = 1 };
enum Context3DCommand : int32_t { kCommandDraw = 0, kCommandClear = 1 };
enum Context3DClearMask : uint8_t { kClearColor = 1, kClearDepth = 2, kClearStencil = 4 };

constexpr int kContext3DStreams = 16, kContext3DSamplers = 16, kContext3DColorOutputs = 4;
constexpr int kContext3DFragmentRegisters = 200, kContext3DVertexRegisters = 250;
constexpr uint8_t kWriteMaskDepth = 0x10;

struct Context3DTargetDescription {
    int32_t width, height;
    uint8_t depthAndStencil, antiAlias;
    float scaleX, scaleY;
};

struct Context3DColorOutput {
    Context3DTextureBase* texture;
    int32_t surfaceSelector;
    Context3DTargetDescription target;
};

struct Context3DVertexStream {
    int32_t offset;  // bytes: four times the script's offset
    Context3DVertexBuffer* buffer;
    int32_t format;  // 0 without a buffer
};

struct Context3DStencilSet {
    int32_t compareMode, actionOnDepthFail, actionOnDepthPassStencilFail, actionOnBothPass;
};

// Everything one clear or draw needs; fixed size, copied whole.
struct Context3DRenderState {
    int32_t command;
    Context3DIndexBuffer* indexBuffer;
    int32_t firstIndex, numTriangles;
    float clearRed, clearGreen, clearBlue, clearAlpha, clearDepth;
    uint8_t clearStencil, clearMask;
    Context3DTargetDescription activeTarget;
    Context3DColorOutput colorOutputs[kContext3DColorOutputs];
    Context3DTargetDescription backBuffer;
    int32_t scissorX, scissorY, scissorWidth, scissorHeight;
    Context3DTextureBase* samplerTextures[kContext3DSamplers];
    uint64_t samplerTokens[kContext3DSamplers];
    Context3DVertexStream streams[kContext3DStreams];
    Context3DProgram* program;
    int32_t blendSource, blendDestination;
    uint8_t writeMask;
    int32_t depthCompare;
    int32_t culling;
    uint8_t stencilReference, stencilWriteMask, stencilReadMask;
    Context3DStencilSet stencilBack;   // faces back and frontAndBack
    Context3DStencilSet stencilFront;  // faces front and frontAndBack
    float fragmentConstants[kContext3DFragmentRegisters][4];
    float vertexConstants[kContext3DVertexRegisters][4];

    // All zero but the blend factors (one, zero), all writes, depth less and full stencil masks.
    void Reset();
    // Drops every resource reference the record holds and empties those fields.
    void ReleaseReferences();
};
