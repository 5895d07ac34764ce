#include "core/Bitmap3D/Context3D.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/PlayerTrace.h"

// clang-format off
const Context3DTextureFormat kContext3DTextureFormats[kFormatCount] = {
    {0, "", 0, 0, 0, 0, 0, 0},
    {1, "bgra", 4, 0, 1, 0, 1, 1},
    {2, "rgbaHalfFloat", 8, 3, 1, 0, 1, 2},
    {3, "rgFloat", 8, 2, 1, 5, 1, 3},
    {4, "rgbaFloat", 16, 2, 1, 0, 1, 4},
    {5, "rFloat", 4, 2, 1, 4, 1, 5},
    {6, "compressed", 8, 0, 0, 1, 4, 6},
    {7, "rgHalfFloat", 4, 2, 1, 5, 1, 7},
    {8, "compressedAlpha", 16, 0, 0, 2, 4, 8},
    {9, "bgrPacked565", 2, 0, 1, 0, 1, 9},
    {10, "bgraPacked4444", 2, 0, 1, 0, 1, 10},
    {11, "bgraSRGB", 4, 2, 0, 0, 1, 1},
    {12, "compressedSRGB", 8, 2, 0, 1, 4, 6},
    {13, "compressedAlphaSRGB", 16, 2, 0, 2, 4, 8},
    {14, "compressedYCoCgAlpha", 16, 2, 0, 6, 4, 14},
    {15, "compressedYCoCgAlphaSRGB", 16, 2, 0, 6, 4, 14},
    {16, "", 0, 0, 0, 0, 0, 0},
};

namespace {
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kDefaultByteLimits[kResourceTypeCount] = {0, 512 * kMiB, 256 * kMiB, 0, 16 * kMiB, 128 * kMiB,
                                                             256 * kMiB, 512 * kMiB, 4};
constexpr uint32_t kDefaultCountLimits[kResourceTypeCount] = {0, 4096, 4096, 0, 4096, 4096, 4096, 4096, 4};
constexpr int kCompatBits[6] = {kCompatBitTextureFormatStrict, kCompatBitMipLevelStrict,
                                kCompatBitResetClearedOnConfigure, kCompatBitThrowOnFormatMismatch,
                                kCompatBitRenderToTextureCheck, kCompatBitRawStencilReference};
constexpr int kCompatResetCleared = 2, kCompatRawStencilReference = 5;
constexpr uint32_t kLastUID = 4294967294u;
constexpr int32_t kRangeErrorIndex = 2006, kErrorNotCleared = 3692;
}  // namespace
// clang-format on

void Context3DRenderState::Reset() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    blendSource = kBlendOne;
    blendDestination = kBlendZero;
    writeMask = 31;
    depthCompare = kCompareLess;
    stencilWriteMask = 255;
    stencilReadMask = 255;
}

Context3D::Context3D(int32_t profile) : m_profile(profile), m_recording(&m_state) {
    std::copy(std::begin(kDefaultByteLimits), std::end(kDefaultByteLimits), m_byteLimit);
    std::copy(std::begin(kDefaultCountLimits), std::end(kDefaultCountLimits), m_countLimit);
    m_state.Reset();
}

Context3D::~Context3D() = default;

void Context3D::Present() { m_sweepSwapBuffers = true; }

void Context3D::SetCompatFlags(const uint64_t* flags) {
    if (!flags) return;
    for (int i = 0; i < 6; ++i) m_compat[i] = (*flags >> kCompatBits[i] & 1) != 0;
}

uint32_t Context3D::NextUID() {
    if (m_uid == kLastUID) {
        PlayerTrace("Warning: Context3D UID wrap.\n");
        m_uid = 1;
        return 1;
    }
    return ++m_uid;
}

uint32_t Context3D::GetMaxBackBufferWidth() {
    return m_maxWidthOverride ? m_maxWidthOverride : std::min(GetMaxBackBufferSize(), kContext3DMaxBackBuffer);
}

uint32_t Context3D::GetMaxBackBufferHeight() {
    return m_maxHeightOverride ? m_maxHeightOverride : std::min(GetMaxBackBufferSize(), kContext3DMaxBackBuffer);
}

void Context3D::SetMaxBackBufferWidth(uint32_t width) {
    m_maxWidthOverride =
        std::clamp(width, kContext3DMinBackBuffer, std::min(GetMaxBackBufferSize(), kContext3DMaxBackBuffer));
}

void Context3D::SetMaxBackBufferHeight(uint32_t height) {
    m_maxHeightOverride =
        std::clamp(height, kContext3DMinBackBuffer, std::min(GetMaxBackBufferSize(), kContext3DMaxBackBuffer));
}

bool Context3D::IsBackBufferWidthSupported(uint32_t width) {
    return width >= kContext3DMinBackBuffer && width <= GetMaxBackBufferWidth();
}

bool Context3D::IsBackBufferHeightSupported(uint32_t height) {
    return height >= kContext3DMinBackBuffer && height <= GetMaxBackBufferHeight();
}

bool Context3D::ConfigureBackBuffer(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil,
                                    const float* scale) {
    Context3DTargetDescription& back = m_state.backBuffer;
    int64_t maxWidth = GetMaxBackBufferWidth(), maxHeight = GetMaxBackBufferHeight();
    if (width <= maxWidth && height <= maxHeight && back.width == width && back.height == height &&
        back.antiAlias == antiAlias && back.depthAndStencil == uint8_t(depthAndStencil))
        return true;
    back = {};
    if (width < int32_t(kContext3DMinBackBuffer) || height < int32_t(kContext3DMinBackBuffer) || width > maxWidth ||
        antiAlias < 0 || antiAlias > 8 || height > maxHeight)
        return false;
    if (m_compat[kCompatResetCleared]) {
        Flush();
        m_backBufferCleared = 0;
    }
    back.width = width;
    back.height = height;
    back.antiAlias = uint8_t(antiAlias);
    back.depthAndStencil = uint8_t(depthAndStencil);
    back.scaleX = scale ? scale[0] : 1.0f;
    back.scaleY = scale ? scale[1] : 1.0f;
    if (!m_state.colorOutputs[0].texture) m_state.activeTarget = back;
    return true;
}

uint32_t Context3D::GetBackBufferWidth() const { return m_recording ? uint32_t(m_recording->backBuffer.width) : 0; }
uint32_t Context3D::GetBackBufferHeight() const { return m_recording ? uint32_t(m_recording->backBuffer.height) : 0; }

void Context3D::SetCulling(int32_t face) { m_state.culling = face; }

void Context3D::SetDepthTest(bool depthMask, int32_t compareMode) {
    m_state.writeMask = uint8_t((m_state.writeMask & ~kWriteMaskDepth) | (depthMask ? kWriteMaskDepth : 0));
    m_state.depthCompare = compareMode;
}

void Context3D::SetScissorRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_state.scissorX = x;
    m_state.scissorY = y;
    m_state.scissorWidth = width;
    m_state.scissorHeight = height;
}

void Context3D::SetColorMask(bool red, bool green, bool blue, bool alpha) {
    m_state.writeMask = uint8_t((m_state.writeMask & ~0x0F) | red | green << 1 | blue << 2 | alpha << 3);
}

void Context3D::SetBlendFactors(int32_t source, int32_t destination) {
    m_state.blendSource = source;
    m_state.blendDestination = destination;
}

void Context3D::SetStencilReferenceValue(uint8_t reference, uint8_t readMask, uint8_t writeMask) {
    m_state.stencilWriteMask = writeMask;
    m_state.stencilReadMask = readMask;
    m_state.stencilReference = m_compat[kCompatRawStencilReference] ? reference : uint8_t(reference & readMask);
}

void Context3D::SetStencilActions(int32_t face, int32_t compareMode, int32_t actionOnDepthFail,
                                  int32_t actionOnDepthPassStencilFail, int32_t actionOnBothPass) {
    Context3DStencilSet set = {compareMode, actionOnDepthFail, actionOnDepthPassStencilFail, actionOnBothPass};
    if (face == kFaceBack || face == kFaceFrontAndBack) m_state.stencilBack = set;
    if (face == kFaceFront || face == kFaceFrontAndBack) m_state.stencilFront = set;
}

bool Context3D::SetSamplerStateAt(int32_t index, int32_t wrap, int32_t filter, int32_t mipFilter,
                                  Context3DToplevel* toplevel) {
    if (index < 0 || index >= kContext3DSamplers) {
        if (toplevel) toplevel->ThrowRangeError(kRangeErrorIndex);
        return false;
    }
    uint64_t& token = m_state.samplerTokens[index];
    token &= ~(uint64_t(0xFFF) << 52);
    token |= uint64_t(wrap & 15) << 52 | uint64_t(mipFilter & 15) << 56 | uint64_t(filter & 15) << 60;
    return true;
}

bool Context3D::RegisterRange(int32_t programType, int32_t firstRegister, int32_t numRegisters,
                              Context3DToplevel* toplevel, float (*&registers)[4]) {
    int32_t count;
    if (programType == kProgramVertex) {
        count = kContext3DVertexRegisters;
        registers = m_state.vertexConstants;
    } else if (programType == kProgramFragment) {
        count = kContext3DFragmentRegisters;
        registers = m_state.fragmentConstants;
    } else {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (firstRegister < 0 || numRegisters < 0 || int64_t(firstRegister) + numRegisters > count) {
        if (toplevel) toplevel->ThrowRangeError(kRangeErrorIndex);
        return false;
    }
    return true;
}

bool Context3D::SetProgramConstantsFromVector(int32_t programType, int32_t firstRegister, const double* numbers,
                                              int32_t numRegisters, Context3DToplevel* toplevel) {
    float(*registers)[4] = nullptr;
    if (!RegisterRange(programType, firstRegister, numRegisters, toplevel, registers) || !numbers) return false;
    for (int32_t r = 0; r < numRegisters; ++r)
        for (int c = 0; c < 4; ++c) registers[firstRegister + r][c] = float(numbers[4 * r + c]);
    return true;
}

bool Context3D::SetProgramConstantsFromBytes(int32_t programType, int32_t firstRegister, const uint8_t* bytes,
                                             int32_t numRegisters, Context3DToplevel* toplevel) {
    float(*registers)[4] = nullptr;
    if (!RegisterRange(programType, firstRegister, numRegisters, toplevel, registers) || !bytes) return false;
    std::memcpy(registers[firstRegister], bytes, size_t(numRegisters) * 16);
    return true;
}

bool Context3D::Clear(uint8_t stencil, uint8_t mask, bool synchronous, float red, float green, float blue, float alpha,
                      float depth) {
    m_state.command = kCommandClear;
    m_state.clearRed = red;
    m_state.clearGreen = green;
    m_state.clearBlue = blue;
    m_state.clearAlpha = alpha;
    m_state.clearDepth = depth;
    m_state.clearStencil = stencil;
    m_state.clearMask = mask;
    m_state.indexBuffer = nullptr;
    return Submit(synchronous);
}

bool Context3D::Submit(bool) {
    // Without a render thread every submission runs at once.
    Flush();
    m_executing = m_recording;
    m_recording = nullptr;
    bool result = ExecuteState();
    m_recording = &m_state;
    m_executing = nullptr;
    return result;
}

bool Context3D::CountDrawCall() {
    if (m_drawCalls >= m_drawCallLimit) return false;
    ++m_drawCalls;
    return true;
}

void Context3D::AccumulateClearMask(const Context3DRenderState& state) {
    if (state.command != kCommandClear) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (state.colorOutputs[0].texture)
        m_renderToTextureCleared |= state.clearMask;
    else
        m_backBufferCleared |= state.clearMask;
}

void Context3D::BasePresentNotify(bool throwIfNotCleared, Context3DToplevel* toplevel, bool& firstClearedPresent) {
    if (!toplevel) {
        PlayerTrace("Quorlet top level should not be null");
        return;
    }
    Flush();
    if (m_backBufferCleared & kClearColor) {
        firstClearedPresent = !m_previousPresentCleared;
        m_previousPresentCleared = true;
    } else {
        m_previousPresentCleared = false;
        firstClearedPresent = false;
        if (throwIfNotCleared) {
            toplevel->ThrowError(kErrorNotCleared);
            return;
        }
        PlayerTrace("WARNING: Context3D::RenderStage::BasePresentNotify %p failed because the backbuffer did not "
                    "clear.\n",
                    static_cast<void*>(this));
    }
    ++m_presentCount;
    Present();
    m_drawCalls = 0;
    m_backBufferCleared = 0;
    m_renderToTextureCleared = 0;
}

bool Context3D::ReserveResource(int32_t type, uint64_t bytes) {
    if (type < 0 || type >= kResourceTypeCount) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (m_usedCount[type] >= m_countLimit[type] || bytes > m_byteLimit[type] ||
        m_usedBytes[type] > m_byteLimit[type] - bytes)
        return false;
    m_usedBytes[type] += bytes;
    ++m_usedCount[type];
    return true;
}

void Context3D::ReleaseResource(int32_t type, uint64_t bytes) {
    if (type < 0 || type >= kResourceTypeCount || m_usedCount[type] == 0 || m_usedBytes[type] < bytes) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_usedBytes[type] -= bytes;
    --m_usedCount[type];
}

void Context3D::ReserveCompressed(int32_t kind, uint64_t bytes) {
    if (kind < 0 || kind > 2) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_compressedBytes[kind] += bytes;
    ++m_compressedCount[kind];
}

void Context3D::ReleaseCompressed(int32_t kind, uint64_t bytes) {
    if (kind < 0 || kind > 2 || m_compressedCount[kind] == 0 || m_compressedBytes[kind] < bytes) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_compressedBytes[kind] -= bytes;
    --m_compressedCount[kind];
}

uint64_t Context3D::ComputeTextureMemory(uint32_t width, uint32_t height, int32_t format, bool singleLevel) {
    if (format < 1 || format >= kFormatCount - 1) return 0;
    const Context3DTextureFormat& f = kContext3DTextureFormats[format];
    uint64_t e = f.blockEdge;
    uint64_t bytes = (uint64_t(width) + e - 1) / e * ((uint64_t(height) + e - 1) / e) * f.bytesPerBlock;
    return singleLevel ? bytes : bytes + bytes / 2;
}

double Context3D::GetTotalGPUMemory() const {
    double total = 0;
    for (int type = 0; type < kResourceVideoTexture; ++type) total += double(m_usedBytes[type]);
    return total;
}

int32_t Context3D::GetProgramLimitsIndex() const {
    static constexpr int32_t kLimits[6] = {0, 1, 1, 2, 3, 4};
    return m_profile >= 0 && m_profile < 6 ? kLimits[m_profile] : 1;
}

void Context3D::FlipRows(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
    if (!pixels || stride % 4 != 0 || uint64_t(stride) < uint64_t(width) * 4) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    uint32_t words = stride / 4;
    for (uint32_t i = 0; i < height / 2; ++i)
        std::swap_ranges(pixels + size_t(i) * words, pixels + size_t(i) * words + width,
                         pixels + size_t(height - 1 - i) * words);
}
