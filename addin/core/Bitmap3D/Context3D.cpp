#include "core/Bitmap3D/Context3D.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Bitmap3D/Context3DResource.h"
#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/TelemetrySession.h"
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

Context3D::~Context3D() { Destroy(); }

namespace {

// Stores a counted reference: the new one is taken before the old one is dropped.
template <class T>
void Hold(T*& slot, T* value) {
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}

template <class T>
void Drop(T*& slot) {
    if (slot) slot->Release();
    slot = nullptr;
}

constexpr uint64_t kSamplerTypeByte = uint64_t(0xFF) << 32;
constexpr uint64_t kSamplerSettingBits = uint64_t(0xFFF) << 52;
constexpr uint64_t kSamplerIgnoreSettings = uint64_t(4) << 48;

}  // namespace

void Context3DRenderState::ReleaseReferences() {
    Drop(program);
    Drop(indexBuffer);
    for (Context3DVertexStream& stream : streams) Drop(stream.buffer);
    for (Context3DTextureBase*& texture : samplerTextures) Drop(texture);
    for (Context3DColorOutput& output : colorOutputs) Drop(output.texture);
}

void Context3D::Destroy() {
    StopRenderThread();
    m_state.ReleaseReferences();
    // The stage's targets let go before the deletion queue is emptied.
    m_renderStage.ReleaseTargets();
    ProcessDeletionQueue(true);
    DetachAllResources();
}

void Context3D::RegisterResource(Context3DResource* resource) { resource->Link(&m_resources); }

void Context3D::UnregisterResource(Context3DResource* resource) {
    if (resource->owner() == &m_resources) {
        resource->Unlink();
        return;
    }
    ZORVEL_ASSERT_FAILED();
    // The newest entry goes instead, as the registry always did.
    if (TrackedObject* newest = m_resources.head()) newest->Unlink();
}

size_t Context3D::RegisteredResources() const {
    size_t count = 0;
    for (const TrackedObject* object = m_resources.head(); object != nullptr; object = object->next()) ++count;
    return count;
}

void Context3D::DetachAllResources() { m_resources.CallOnAll(); }

bool Context3D::SetTextureAt(int32_t index, Context3DTextureBase* texture, Context3DToplevel* toplevel) {
    if (index < 0 || index >= kContext3DSamplers) {
        if (toplevel) toplevel->ThrowRangeError(kRangeErrorIndex);
        return false;
    }
    Hold(m_state.samplerTextures[index], texture);
    return true;
}

bool Context3D::SetVertexBufferAt(int32_t index, Context3DVertexBuffer* buffer, int32_t bufferOffset, int32_t format,
                                  Context3DToplevel* toplevel) {
    if (index < 0 || index >= kContext3DStreams) {
        if (toplevel) toplevel->ThrowRangeError(kRangeErrorIndex);
        return false;
    }
    Context3DVertexStream& stream = m_state.streams[index];
    stream.offset = int32_t(uint32_t(bufferOffset) * 4u);
    stream.format = buffer ? format : 0;
    Hold(stream.buffer, buffer);
    return true;
}

void Context3D::UseProgramSamplers(const Context3DProgram& program) {
    for (int i = 0; i < kContext3DSamplers; ++i) {
        uint64_t declared = program.m_fragmentSummary.samplerTokens[i];
        uint64_t& token = m_state.samplerTokens[i];
        if ((declared >> 32 & 0xFF) != kPixasmSampler) {
            token &= ~kSamplerTypeByte;
        } else if (declared & kSamplerIgnoreSettings) {
            token = (declared & ~kSamplerSettingBits) | (token & kSamplerSettingBits);
        } else {
            token = declared;
        }
    }
}

void Context3D::SetProgram(Context3DProgram* program) {
    if (program != m_state.program) {
        Hold(m_state.program, program);
        OnProgramChanged();
    }
    if (program) UseProgramSamplers(*program);
}

void Context3D::RefreshProgramSamplers(Context3DProgram* program) {
    if (program && program == m_state.program) UseProgramSamplers(*program);
}

bool Context3D::SetRenderToTexture(Context3DTextureBase* texture, bool depthAndStencil, int32_t surfaceSelector,
                                   int32_t antiAlias, int32_t index) {
    if (index < 0 || index >= kContext3DColorOutputs) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (texture) {
        if (!texture->Realize() || texture->Owner() != this || !texture->IsValid()) return false;
        texture->SyncForWrite();
    }
    Context3DColorOutput& output = m_state.colorOutputs[index];
    if (output.texture && output.texture == texture && output.target.depthAndStencil == uint8_t(depthAndStencil) &&
        output.surfaceSelector == surfaceSelector && output.target.antiAlias == uint8_t(antiAlias))
        return true;
    if (output.texture) {
        output.texture->SyncForWrite();
        Flush();
        if (m_renderToTextureCleared) {
            int outputs = m_profile < 3 ? 1 : kContext3DColorOutputs;
            for (int i = 0; i < outputs; ++i)
                if (Context3DTextureBase* bound = m_state.colorOutputs[i].texture)
                    bound->MarkAllLevelsLoaded(m_state.colorOutputs[i].surfaceSelector);
            m_renderToTextureCleared = 0;
        }
        Drop(output.texture);
        output = {};
        if (index == 0) m_state.activeTarget = m_state.backBuffer;
    }
    if (!texture) return true;
    int32_t type = texture->GetType();
    if (type != kResourceTexture && type != kResourceRectangleTexture && type != kResourceCubeTexture) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    int32_t width = texture->m_width;
    int32_t height = type == kResourceCubeTexture ? texture->m_width : texture->m_height;
    if (width == 0 && height == 0) return false;
    Hold(output.texture, texture);
    output.surfaceSelector = surfaceSelector;
    output.target = {width, height, uint8_t(depthAndStencil), uint8_t(antiAlias), 1.0f, 1.0f};
    if (index == 0) m_state.activeTarget = output.target;
    return true;
}

bool Context3D::DrawTriangles(Context3DIndexBuffer* indexBuffer, int32_t numTriangles, int32_t firstIndex,
                              bool synchronous) {
    m_state.command = kCommandDraw;
    if (!indexBuffer) {
        Drop(m_state.indexBuffer);
        return false;
    }
    Hold(m_state.indexBuffer, indexBuffer);
    if (numTriangles == -1) numTriangles = indexBuffer->m_numIndices / 3;
    m_state.firstIndex = firstIndex;
    m_state.numTriangles = numTriangles;
    if (!CanDraw()) return false;
    return Submit(synchronous);
}

void Context3D::Present() {
    m_sweepSwapBuffers = true;
    m_renderStage.RequestSweep();
}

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
    Drop(m_state.indexBuffer);
    for (Context3DColorOutput& output : m_state.colorOutputs)
        if (output.texture) {
            output.texture->m_cleared = true;
            output.texture->m_freshTarget = true;
        }
    return Submit(synchronous);
}

bool Context3D::Submit(bool synchronous) {
    if (m_thread && !synchronous) {
        EnqueueState();
        return true;
    }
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

void Context3D::ReportResourceTelemetry(PlayerTelemetry* telemetry) const {
    if (telemetry == nullptr || telemetry->session() == nullptr || !telemetry->session()->active()) return;
    struct Metric {
        int32_t slot;
        const char* name;
        uint64_t value;
    };
    const Metric metrics[] = {
        {20, ".3d.resource.drawCalls", m_drawCalls},
        {21, ".3d.resource.count.texture", m_usedCount[kResourceTexture]},
        {30, ".3d.resource.mem.texture", m_usedBytes[kResourceTexture]},
        {24, ".3d.resource.count.cubetexture", m_usedCount[kResourceCubeTexture]},
        {32, ".3d.resource.mem.cubetexture", m_usedBytes[kResourceCubeTexture]},
        {25, ".3d.resource.count.program", m_usedCount[kResourceProgram]},
        {34, ".3d.resource.mem.program", m_usedBytes[kResourceProgram]},
        {26, ".3d.resource.count.indexbuffer", m_usedCount[kResourceIndexBuffer]},
        {35, ".3d.resource.mem.indexbuffer", m_usedBytes[kResourceIndexBuffer]},
        {27, ".3d.resource.count.vertexbuffer", m_usedCount[kResourceVertexBuffer]},
        {36, ".3d.resource.mem.vertexbuffer", m_usedBytes[kResourceVertexBuffer]},
        {22, ".3d.resource.count.texture.compressed", m_compressedCount[kCompressedTexture]},
        {31, ".3d.resource.mem.texture.compressed", m_compressedBytes[kCompressedTexture]},
        {23, ".3d.resource.count.cubetexture.compressed", m_compressedCount[kCompressedCube]},
        {33, ".3d.resource.mem.cubetexture.compressed", m_compressedBytes[kCompressedCube]},
        {28, ".3d.resource.count.rectangletexture", m_usedCount[kResourceRectangleTexture]},
        {37, ".3d.resource.mem.rectangletexture", m_usedBytes[kResourceRectangleTexture]},
        {29, ".3d.resource.count.rectangletexture.compressed", m_compressedCount[kCompressedRectangle]},
        {38, ".3d.resource.mem.rectangletexture.compressed", m_compressedBytes[kCompressedRectangle]},
    };
    for (const Metric& metric : metrics) telemetry->SendCachedMetric(metric.slot, metric.name, metric.value);
}

void Context3D::BasePresentNotify(bool throwIfNotCleared, Context3DToplevel* toplevel, bool& firstClearedPresent) {
    if (!toplevel) {
        PlayerTrace("Quorlet top level should not be null");
        return;
    }
    // Every frame starts on the back buffer.
    for (int i = 0; i < kContext3DColorOutputs; ++i) SetRenderToTexture(nullptr, false, 0, 0, i);
    Flush();
    ProcessDeletionQueue(false);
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
    if (PlayerTelemetry* telemetry = toplevel->Telemetry();
        telemetry != nullptr && telemetry->session() != nullptr && telemetry->session()->active())
        telemetry->session()->WriteValue(".rend.kavrik.present", m_presentCount);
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

bool Context3D::UpdateVideoTextures(const Context3DRenderState& state, bool* updatedAny) {
    bool ok = true;
    for (Context3DTextureBase* texture : state.samplerTextures) {
        if (texture == nullptr || texture->GetType() != kResourceVideoTexture) continue;
        bool updated = false;
        ok &= static_cast<Context3DVideoTexture*>(texture)->UpdateFrame(updated);
        if (updated && updatedAny != nullptr) *updatedAny = true;
    }
    return ok;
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

namespace {

template <class F>
void ForEachResource(const Context3DRenderState& state, F f) {
    Context3DResource* named[] = {state.indexBuffer, state.program};
    for (Context3DResource* r : named)
        if (r) f(*r);
    for (const Context3DVertexStream& stream : state.streams)
        if (stream.buffer) f(*stream.buffer);
    for (Context3DTextureBase* texture : state.samplerTextures)
        if (texture) f(*texture);
    for (const Context3DColorOutput& output : state.colorOutputs)
        if (output.texture) f(*output.texture);
}

}  // namespace

void Context3D::StartRenderThread() {
    if (m_thread) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    auto thread = std::make_unique<RenderThread>();
    thread->ring = std::make_unique<Context3DRenderState[]>(RenderThread::kRingSize);
    for (int i = 0; i < RenderThread::kRingSize; ++i) thread->ring[i].Reset();
    m_thread = std::move(thread);
    m_executing = nullptr;
    m_thread->thread.Start(&Context3D::RenderThreadEntry, this, 0, nullptr);
    // Without its thread the context executes every state at once, as before the start.
    if (!m_thread->thread.IsRunning()) m_thread.reset();
}

void Context3D::RenderThreadEntry(void* context) { static_cast<Context3D*>(context)->RenderThreadMain(); }

void Context3D::RenderThreadMain() {
    RenderThread& t = *m_thread;
    for (;;) {
        t.workAvailable.Wait(TThreadWait::kInfinite);
        BeginRenderBatch();
        for (int run = 1;; ++run) {
            int consumer;
            {
                TMutexLocker lock(&t.queueLock);
                if (t.stop || t.producer == t.consumer) {
                    EndRenderBatch();
                    if (t.stop) return;
                    break;
                }
                consumer = t.consumer;
            }
            // A long run lets the script thread in now and then.
            if (run % kRenderBatchLength == 0) {
                EndRenderBatch();
                BeginRenderBatch();
            }
            m_executing = &t.ring[consumer];
            ExecuteState();
            RetireStateResources(t.ring[consumer]);
            m_executing = nullptr;
            {
                TMutexLocker lock(&t.queueLock);
                t.consumer = (t.consumer + 1) % RenderThread::kRingSize;
            }
            t.slotFreed.Signal();
        }
    }
}

void Context3D::EnqueueState() {
    if (!m_thread) return;
    RenderThread& t = *m_thread;
    int p;
    for (;;) {
        {
            TMutexLocker lock(&t.queueLock);
            p = t.producer;
            if ((p + 1) % RenderThread::kRingSize != t.consumer) break;
        }
        t.slotFreed.Wait(TThreadWait::kInfinite);
    }
    AcquireStateResources(m_state);
    t.ring[p].ReleaseReferences();
    t.ring[p] = m_state;
    {
        TMutexLocker lock(&t.queueLock);
        t.producer = (p + 1) % RenderThread::kRingSize;
    }
    t.workAvailable.Signal();
}

void Context3D::Flush() {
    if (!m_thread) return;
    RenderThread& t = *m_thread;
    for (;;) {
        {
            TMutexLocker lock(&t.queueLock);
            if (t.producer == t.consumer) return;
        }
        t.slotFreed.Wait(TThreadWait::kInfinite);
    }
}

void Context3D::AcquireStateResources(const Context3DRenderState& state) {
    TMutexLocker lock(&m_thread->inFlightLock);
    ForEachResource(state, [](Context3DResource& r) {
        r.AddRef();
        ++r.m_inFlight;
    });
}

void Context3D::RetireStateResources(const Context3DRenderState& state) {
    TMutexLocker lock(&m_thread->inFlightLock);
    ForEachResource(state, [](Context3DResource& r) { --r.m_inFlight; });
}

void Context3D::SyncResource(const Context3DResource& resource) {
    if (!m_thread) return;
    int32_t inFlight;
    {
        TMutexLocker lock(&m_thread->inFlightLock);
        inFlight = resource.m_inFlight;
    }
    if (inFlight != 0) Flush();
}

void Context3D::StopRenderThread() {
    if (!m_thread) return;
    Flush();
    {
        TMutexLocker lock(&m_thread->queueLock);
        m_thread->stop = true;
    }
    m_thread->workAvailable.Signal();
    // The queue is empty, so the thread ends at once; one that does not is waited for still (its
    // time-out is logged each time): it reads the context and the ring freed below.
    while (!m_thread->thread.Stop(kRenderThreadStopMs)) {
    }
    for (int i = 0; i < RenderThread::kRingSize; ++i) m_thread->ring[i].ReleaseReferences();
    m_thread.reset();
}

void Context3D::QueueDelayedDeletion(Context3DResource* resource) {
    if (std::find(m_deletionQueue.begin(), m_deletionQueue.end(), resource) != m_deletionQueue.end()) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_deletionQueue.push_back(resource);
    PlayerTrace("Push for delay deletion kavrik gpu resource 0x%x (%i left in queue).\n", resource->UID(),
                int(m_deletionQueue.size()));
}

void Context3D::ProcessDeletionQueue(bool forced) {
    size_t i = 0;
    while (i < m_deletionQueue.size()) {
        Context3DResource* resource = m_deletionQueue[i];
        PlayerTrace("Try to delay delete kavrik gpu resource 0x%x... ", resource->UID());
        if (resource->TryDelete(forced)) {
            m_deletionQueue[i] = m_deletionQueue.back();
            m_deletionQueue.pop_back();
            PlayerTrace(" success (%s%i left in queue).\n", forced ? "forced, " : "", int(m_deletionQueue.size()));
        } else {
            PlayerTrace(" failed.\n");
            ++i;
        }
    }
    if (forced && !m_deletionQueue.empty()) ZORVEL_ASSERT_FAILED();
}
