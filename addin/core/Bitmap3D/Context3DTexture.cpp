#include <bit>
#include <cstring>

#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "platform/PlayerTrace.h"

namespace {

int32_t BitLength(uint32_t v) { return int32_t(std::bit_width(v)); }

uint32_t LevelMask(uint32_t size) {
    int32_t b = BitLength(size);
    return b >= 32 ? 0xffffffffu : (1u << b) - 1;
}

}  // namespace

void Context3DTextureBase::SetCompressionSupport(int32_t mode) {
    m_compression = mode;
    if (mode == 0 && m_format >= 1 && m_format < kFormatCount)
        m_format = kContext3DTextureFormats[m_format].baseFormat == m_format ? kFormatBgra : kFormatBgraSRGB;
}

void Context3DTextureBase::UpdateLowestLevel(uint32_t missing) {
    const int32_t s = m_streamingLevels;
    if (s == 0) {
        m_streamingBase = 0;
        return;
    }
    if (s >= 32 ? false : (missing >> s) != 0) {
        m_streamingBase = -1;
        return;
    }
    m_streamingBase = BitLength(missing);
    if (m_streamingBase > s) ZORVEL_ASSERT_FAILED();
}

void Context3DTextureBase::SetAccountedBytes(uint64_t bytes) {
    if (bytes == 0) ZORVEL_ASSERT_FAILED();
    m_accountedBytes = bytes;
}

void Context3DTextureBase::ReleaseAccounting() {
    if (m_accountedBytes == 0) return;
    if (m_owner) {
        m_owner->ReleaseResource(GetType(), m_accountedBytes);
        // The creators count the declared block formats, whatever storage the texture ended with.
        const int32_t declared = m_requestedFormat != 0 ? m_requestedFormat : m_format;
        if (declared == kFormatCompressed || declared == kFormatCompressedAlpha || declared == kFormatCompressedSRGB ||
            declared == kFormatCompressedAlphaSRGB) {
            switch (GetType()) {
            case kResourceTexture: m_owner->ReleaseCompressed(kCompressedTexture, m_accountedBytes); break;
            case kResourceCubeTexture: m_owner->ReleaseCompressed(kCompressedCube, m_accountedBytes); break;
            case kResourceRectangleTexture: m_owner->ReleaseCompressed(kCompressedRectangle, m_accountedBytes); break;
            default: ZORVEL_ASSERT_FAILED(); break;
            }
        }
    }
    m_accountedBytes = 0;
}

bool Context3DTexture::IsComplete(bool level0Only) const {
    if (level0Only) return (m_missingLevels & 1) == 0;
    return m_streamingLevels >= 32 || (m_missingLevels >> m_streamingLevels) == 0;
}

void Context3DTexture::MarkAllLevelsLoaded(int32_t) {
    m_missingLevels = 0;
    m_streamingBase = 0;
}

void Context3DTexture::InitMipLevels() {
    if (m_width == 0 || m_height == 0) ZORVEL_ASSERT_FAILED();
    m_missingLevels = LevelMask(uint32_t(m_width) | uint32_t(m_height));
    UpdateLowestLevel(m_missingLevels);
}

void Context3DTexture::MarkLevelLoaded() {
    if (m_uploadLevel >= 0 && m_uploadLevel < 32) m_missingLevels &= ~(1u << m_uploadLevel);
    UpdateLowestLevel(m_missingLevels);
}

bool Context3DCubeTexture::IsComplete(bool level0Only) const {
    if (level0Only) return (m_missingLevelsAny & 1) == 0;
    return m_streamingLevels >= 32 || (m_missingLevelsAny >> m_streamingLevels) == 0;
}

void Context3DCubeTexture::RecomputeMissing() {
    m_missingLevelsAny = 0;
    for (uint32_t m : m_missingFaceLevels) m_missingLevelsAny |= m;
    UpdateLowestLevel(m_missingLevelsAny);
}

void Context3DCubeTexture::MarkAllLevelsLoaded(int32_t face) {
    if (face < 0 || face > 5) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_missingFaceLevels[face] = 0;
    RecomputeMissing();
}

bool Context3DCubeTexture::CheckLimits() const {
    // Cube storage stops at 1024 whatever the context allows for 2D textures.
    return m_width >= 1 && m_width <= 1024 && m_format >= 1 && m_format <= 15;
}

void Context3DCubeTexture::InitMipLevels() {
    if (m_width == 0) ZORVEL_ASSERT_FAILED();
    for (uint32_t& m : m_missingFaceLevels) m = LevelMask(uint32_t(m_width));
    RecomputeMissing();
}

void Context3DCubeTexture::MarkLevelLoaded() {
    if (m_uploadFace >= 0 && m_uploadFace < 6 && m_uploadLevel >= 0 && m_uploadLevel < 32)
        m_missingFaceLevels[m_uploadFace] &= ~(1u << m_uploadLevel);
    RecomputeMissing();
}

bool Context3DRectangleTexture::CheckLimits() const {
    if (m_width <= 0 || m_height <= 0 || m_format < 1 || m_format > 15) return false;
    if (m_format == kFormatCompressed || m_format == kFormatCompressedAlpha) return false;
    if (!m_owner) return false;
    const uint32_t texture = m_owner->GetMaxTextureSize(), backBuffer = m_owner->GetMaxBackBufferSize();
    auto fits = [&](int32_t side) { return uint32_t(side) <= texture || uint32_t(side) <= backBuffer; };
    return fits(m_width) && fits(m_height);
}

namespace {

// The shared part of every index upload; the low 16 bits of each value are the index.
template <class T>
bool Record(Context3DIndexBuffer& b, const T* values, int32_t start, int32_t count, uint16_t* destination) {
    // 64 bits: start + count must not wrap into range.
    if (!values || start < 0 || count < 0 || int64_t(start) + count > b.m_numIndices) return false;
    if (count == b.m_numIndices) {
        b.m_smallestIndex = 65535;
        b.m_largestIndex = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t v = uint16_t(values[i]);
        if (v < b.m_smallestIndex) b.m_smallestIndex = v;
        if (v > b.m_largestIndex) b.m_largestIndex = v;
        if (destination) destination[start + i] = v;
    }
    if (count > 0 && b.m_largestIndex < b.m_smallestIndex) ZORVEL_ASSERT_FAILED();
    return true;
}

}  // namespace

bool Context3DIndexBuffer::RecordIndices(const uint16_t* indices, int32_t start, int32_t count, uint16_t* destination) {
    return Record(*this, indices, start, count, destination);
}

bool Context3DIndexBuffer::RecordIndices(const uint32_t* values, int32_t start, int32_t count, uint16_t* destination) {
    return Record(*this, values, start, count, destination);
}

bool Context3DProgram::UploadChecked(const uint8_t* vertexCode, size_t vertexLength, const uint8_t* fragmentCode,
                                     size_t fragmentLength, ShaderErrorCore* core) {
    ShaderErrorContext errors;
    errors.Init(core, true);
    if (Upload(vertexCode, vertexLength, fragmentCode, fragmentLength, nullptr, errors)) {
        if (m_owner) m_owner->RefreshProgramSamplers(this);
        return true;
    }
    ReportUploadError(errors);
    return false;
}

bool Context3DProgram::ValidateAndSummarize(const uint8_t* fragmentCode, size_t fragmentLength,
                                            const uint8_t* vertexCode, size_t vertexLength, int32_t level,
                                            ShaderErrorContext& errors) {
    if (!Pixasm::Validate(fragmentCode, fragmentLength, false, level, errors, "fragment")) return false;
    if (!Pixasm::Validate(vertexCode, vertexLength, false, level, errors, "vertex")) return false;
    PixasmSummary fragment, vertex;
    Pixasm::Summarize(fragmentCode, fragmentLength, fragment);
    Pixasm::Summarize(vertexCode, vertexLength, vertex);
    if (!Pixasm::CheckLink(fragment, vertex, errors)) return false;
    m_fragmentSummary = fragment;
    m_vertexSummary = vertex;
    return true;
}

void Context3DProgram::ReleaseAccounting() {
    if (!m_accounted) return;
    if (m_owner) m_owner->ReleaseResource(kResourceProgram, 1);
    m_accounted = 0;
}

bool IsPowerOfTwo(int32_t n) {
    if (n <= 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    return (n & (n - 1)) == 0;
}

int32_t CountMipLevels(uint32_t a, uint32_t b, uint32_t c) { return BitLength(a | b | c); }

bool IsQuartexFormatCompatible(int32_t textureFormat, int32_t quartexFormat) {
    switch (textureFormat) {
    case kFormatBgra:
    case kFormatBgraSRGB: return quartexFormat == 0 || quartexFormat == 1;
    case kFormatCompressed:
    case kFormatCompressedSRGB: return quartexFormat == 2 || quartexFormat == 3 || quartexFormat == 12;
    case kFormatCompressedAlpha:
    case kFormatCompressedAlphaSRGB: return quartexFormat == 4 || quartexFormat == 5 || quartexFormat == 13;
    default: return false;
    }
}

bool Context3DVideoTexture::SetCurrentFrame(int32_t width, int32_t height, const uint32_t* pixels, size_t count) {
    if (width <= 0 || height <= 0 || pixels == nullptr || count / size_t(width) < size_t(height)) return false;
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    m_frame.assign(pixels, pixels + size_t(width) * size_t(height));
    m_frameWidth = width;
    m_frameHeight = height;
    if (width != m_width || height != m_height) SetSize(width, height);
    MarkFrameDirty();
    return true;
}

void Context3DVideoTexture::ClearCurrentFrame() {
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    m_frame.clear();
    m_frameWidth = m_frameHeight = 0;
}

void Context3DVideoTexture::SetColorConversion(const uint8_t* record, int32_t code, float value) {
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    if (record != nullptr)
        std::memcpy(m_colorConversion.data(), record, kColorConversionBytes);
    else
        m_colorConversion.fill(0);
    m_conversionCode = code;
    m_conversionValue = value;
}

std::array<uint8_t, Context3DVideoTexture::kColorConversionBytes> Context3DVideoTexture::ColorConversion() const {
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    return m_colorConversion;
}

int32_t Context3DVideoTexture::ConversionCode() const {
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    return m_conversionCode;
}

float Context3DVideoTexture::ConversionValue() const {
    std::lock_guard<std::recursive_mutex> hold(m_textureLock);
    return m_conversionValue;
}
