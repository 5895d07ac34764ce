#include "core/vp6compressor/VP6VideoCompressor.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vp6enc/vp6driver.h"

namespace {

constexpr uint32_t Fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kVp62 = Fourcc('V', 'P', '6', '2');
constexpr uint32_t kYv12 = Fourcc('Y', 'V', '1', '2');
constexpr int32_t kYv12Bits = 12;
constexpr int32_t kMaxLevel = 100;
constexpr int32_t kMaxQuantizer = 63;
constexpr int32_t kMaxNoiseSensitivity = 31;
constexpr int32_t kMaxSharpness = 10;
constexpr int32_t kMaxSpeed = 16;
constexpr int32_t kMaxSide = 4096;
constexpr int32_t kMaxFps = 60;
constexpr size_t kStateBufferBytes = 2048;
constexpr int32_t kUnboundedBitRate = 1048576;

int64_t Drive(uint64_t handle, uint32_t message, const void* a, int64_t b) {
    return DriverProcVP6(handle, 0, message, static_cast<int64_t>(reinterpret_cast<intptr_t>(a)), b);
}

// BT.601, limited range.
inline uint8_t Luma(int r, int g, int b) { return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
inline uint8_t ChromaB(int r, int g, int b) { return uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); }
inline uint8_t ChromaR(int r, int g, int b) { return uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }

// Pictures of `bytes` per pixel with red, green, blue at the given offsets into Y, V, U planes.
void PackedToYv12(const uint8_t* src, int32_t width, int32_t height, int32_t bytes, int32_t red, int32_t blue,
                  uint8_t* y, uint8_t* v, uint8_t* u) {
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(bytes);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* p = src + static_cast<size_t>(row) * stride;
        for (int32_t x = 0; x < width; ++x, p += bytes) {
            y[static_cast<size_t>(row) * width + x] = Luma(p[red], p[1], p[blue]);
        }
    }
    const int32_t cw = width / 2, ch = height / 2;
    for (int32_t row = 0; row < ch; ++row) {
        const uint8_t* top = src + static_cast<size_t>(2 * row) * stride;
        const uint8_t* bottom = top + stride;
        for (int32_t x = 0; x < cw; ++x) {
            const uint8_t* a = top + 2 * x * bytes;
            const uint8_t* b = bottom + 2 * x * bytes;
            const int r = (a[red] + a[red + bytes] + b[red] + b[red + bytes] + 2) / 4;
            const int g = (a[1] + a[1 + bytes] + b[1] + b[1 + bytes] + 2) / 4;
            const int bl = (a[blue] + a[blue + bytes] + b[blue] + b[blue + bytes] + 2) / 4;
            u[static_cast<size_t>(row) * cw + x] = ChromaB(r, g, bl);
            v[static_cast<size_t>(row) * cw + x] = ChromaR(r, g, bl);
        }
    }
}

}  // namespace

VP6VideoCompressor::VP6VideoCompressor() = default;

VP6VideoCompressor::~VP6VideoCompressor() { Close(); }

void VP6VideoCompressor::Close() {
    if (m_handle != 0) {
        if (m_begun) Drive(m_handle, vp6drv::kCompressEnd, nullptr, 0);
        Drive(m_handle, vp6drv::kDrvClose, nullptr, 0);
        Drive(0, vp6drv::kDrvFree, nullptr, 0);
        m_handle = 0;
    }
    m_begun = false;
    m_haveSettings = false;
}

int32_t VP6VideoCompressor::InitVideoCompressor(const VideoSizeRecord& size) {
    Close();
    m_width = size.width;
    m_height = size.height;
    m_mode = size.formatType == 2 ? 3 : size.formatType == 1 ? 1 : 0;
    m_frameNumber = 0;
    Drive(0, vp6drv::kDrvLoad, nullptr, 0);
    vp6drv::OpenRequest open{sizeof(vp6drv::OpenRequest), vp6drv::kTypeVideoCompressor, kVp62, 0,
                             vp6drv::kOpenForCompression};
    m_handle = static_cast<uint64_t>(DriverProcVP6(0, 0, vp6drv::kDrvOpen, 0, reinterpret_cast<intptr_t>(&open)));
    if (m_handle == 0) {
        Drive(0, vp6drv::kDrvFree, nullptr, 0);
        return -1;
    }
    if (m_width > 0 && m_height > 0 && m_width <= kMaxSide && m_height <= kMaxSide) {
        const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
        m_yv12.assign(pixels * 3 / 2, 0);
        m_output.assign(pixels * 3, 0);
    }
    m_state = kReady;
    return 0;
}

VP6VideoCompressor::DriverSettings VP6VideoCompressor::SettingsOf(const TVideoState& state) {
    // Script stores these settings unchecked: the driver gets them in its own ranges.
    auto quantizer = [](int32_t percent) {
        return kMaxQuantizer - std::clamp(percent, 0, kMaxLevel) * kMaxQuantizer / kMaxLevel;
    };
    DriverSettings s;
    // A quality without a bandwidth is coded at that quality: the rate is then the camera's cap.
    s.fixedQuality = state.quality > 0 ? 1 : 0;
    s.kbitPerSecond = (state.targetBitRate > 0 ? state.targetBitRate : kUnboundedBitRate) / 1000;
    // The driver's quality q is the quantizer 63 - q; the worst quality bounds it when given.
    const int32_t worst = state.worstQuality >= 0 ? state.worstQuality : state.quality;
    s.quality = kMaxQuantizer - quantizer(worst);
    s.bestAllowedQ = state.bestQuality >= 0 ? quantizer(state.bestQuality) : 0;
    s.noiseSensitivity = std::clamp(state.noiseSensitivity, 0, kMaxNoiseSensitivity);
    s.sharpness = std::clamp(state.sharpness, 0, kMaxSharpness);
    s.speed = std::clamp(state.performance, 0, kMaxLevel) * kMaxSpeed / kMaxLevel;
    s.keyFrameFrequency = std::max(state.keyFrameInterval, 1);
    s.autoKeyFrameThreshold = std::clamp(state.autoKeyframeThreshold, 0, kMaxLevel);
    s.spatialResampling = state.spatialResampling != 0 && !s.fixedQuality ? 1 : 0;
    return s;
}

bool VP6VideoCompressor::checkTVideoStateChange(const TVideoState& state) {
    const DriverSettings next = SettingsOf(state);
    if (m_haveSettings && next == m_settings) return false;
    m_settings = next;
    m_haveSettings = true;
    return true;
}

int64_t VP6VideoCompressor::SendSettings(int32_t framesPerSecond) {
    std::vector<uint8_t> buffer(kStateBufferBytes, 0);
    Drive(m_handle, vp6drv::kGetState, buffer.data(), static_cast<int64_t>(buffer.size()));
    vp6drv::EncoderStateRecord record;
    std::memcpy(&record, buffer.data(), sizeof(record));
    record.width = m_width;
    record.height = m_height;
    record.TargetBitRate = m_settings.kbitPerSecond;
    record.Quality = m_settings.quality;
    record.FixedQ = m_settings.fixedQuality;
    record.BestAllowedQ = m_settings.bestAllowedQ;
    record.frameRateNumerator = framesPerSecond;
    record.frameRateDenominator = 1;
    record.KeyFrameFrequency = m_settings.keyFrameFrequency;
    record.AutoKeyFrameEnabled = 1;
    record.AutoKeyFrameThreshold = m_settings.autoKeyFrameThreshold;
    record.NoiseSensitivity = m_settings.noiseSensitivity;
    record.Sharpness = m_settings.sharpness;
    record.Speed = m_settings.speed;
    record.AllowSpatialResampling = m_settings.spatialResampling;
    record.Mode = m_mode;
    std::memcpy(record.FirstPassFile, m_settingsFile, sizeof(m_settingsFile));
    std::memcpy(buffer.data(), &record, sizeof(record));
    return Drive(m_handle, vp6drv::kSetState, buffer.data(), static_cast<int64_t>(buffer.size()));
}

bool VP6VideoCompressor::ConvertInput(const TVideoState& state) {
    const int32_t w = m_width, h = m_height;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    uint8_t* y = m_yv12.data();
    uint8_t* v = y + pixels;
    uint8_t* u = v + pixels / 4;
    auto need = [&](size_t bytes) {
        return state.inputLength >= 0 && static_cast<uint64_t>(state.inputLength) >= bytes;
    };
    switch (state.inputType) {
    case TVideoState::kInputRgb24:
        if (!need(pixels * 3)) return false;
        PackedToYv12(state.input, w, h, 3, 0, 2, y, v, u);
        return true;
    case TVideoState::kInputBgra32Alpha:
    case TVideoState::kInputBgra32:
        if (!need(pixels * 4)) return false;
        PackedToYv12(state.input, w, h, 4, 2, 0, y, v, u);
        return true;
    case TVideoState::kInputYv12:
        if (!need(pixels * 3 / 2)) return false;
        std::memcpy(y, state.input, pixels * 3 / 2);
        return true;
    case TVideoState::kInputI420:
        if (!need(pixels * 3 / 2)) return false;
        std::memcpy(y, state.input, pixels);
        std::memcpy(u, state.input + pixels, pixels / 4);
        std::memcpy(v, state.input + pixels + pixels / 4, pixels / 4);
        return true;
    case TVideoState::kInputYuy2: {
        if (!need(pixels * 2)) return false;
        const int32_t cw = w / 2;
        for (int32_t row = 0; row < h; ++row) {
            const uint8_t* p = state.input + static_cast<size_t>(row) * static_cast<size_t>(w) * 2;
            for (int32_t x = 0; x < cw; ++x, p += 4) {
                y[static_cast<size_t>(row) * w + 2 * x] = p[0];
                y[static_cast<size_t>(row) * w + 2 * x + 1] = p[2];
                if (row % 2 == 0) {
                    u[static_cast<size_t>(row / 2) * cw + x] = p[1];
                    v[static_cast<size_t>(row / 2) * cw + x] = p[3];
                }
            }
        }
        return true;
    }
    default: return false;
    }
}

int32_t VP6VideoCompressor::CompressVideo(TVideoState* state) {
    if (m_handle == 0 || state->width != m_width || state->height != m_height || m_width < 2 || m_height < 2 ||
        m_width > kMaxSide || m_height > kMaxSide || state->input == nullptr) {
        return kResultInvalid;
    }
    if (state->quality < 0 || state->quality > kMaxLevel || state->performance < 0 || state->performance > kMaxLevel ||
        (state->quality == 0 && state->targetBitRate <= 0)) {
        return kResultInvalid;
    }
    const int32_t type = state->inputType;
    if (type != TVideoState::kInputRgb24 && type != TVideoState::kInputBgra32Alpha &&
        type != TVideoState::kInputBgra32 && type != TVideoState::kInputYv12 && type != TVideoState::kInputI420 &&
        type != TVideoState::kInputYuy2) {
        return kResultUnknownInput;
    }
    if (!ConvertInput(*state)) return kResultInvalid;
    m_state = kCompressing;
    const bool changed = checkTVideoStateChange(*state);
    vp6drv::BitmapFormat input{};
    input.size = sizeof(input);
    input.width = m_width;
    input.height = -m_height;  // rows top first
    input.planes = 1;
    input.bitCount = kYv12Bits;
    input.compression = kYv12;
    input.imageSize = static_cast<uint32_t>(m_yv12.size());
    vp6drv::BitmapFormat output = input;
    output.compression = kVp62;
    if (!m_begun || changed) {
        // The rate at the start stays: settings changes go to the running encoder.
        if (!m_begun) m_fps = state->frameInterval > 0 ? std::clamp(1000 / state->frameInterval, 1, kMaxFps) : 30;
        const int64_t sent = SendSettings(m_fps);
        if (sent < 0) {
            m_state = kCompressed;
            return static_cast<int32_t>(sent);
        }
    }
    if (!m_begun) {
        const int64_t capacity = Drive(m_handle, vp6drv::kCompressGetSize, &input, 0);
        if (capacity > static_cast<int64_t>(m_output.size())) m_output.resize(static_cast<size_t>(capacity));
        const int64_t begun = DriverProcVP6(m_handle, 0, vp6drv::kCompressBegin, reinterpret_cast<intptr_t>(&input),
                                            reinterpret_cast<intptr_t>(&output));
        if (begun != 0) {
            m_state = kCompressed;
            return static_cast<int32_t>(begun);
        }
        m_begun = true;
    }
    vp6drv::CompressRequest request{};
    uint32_t flags = state->forceKeyFrame ? vp6drv::kFrameFlag_KeyFrame : 0;
    uint32_t chunk = 0;
    request.flags = state->forceKeyFrame ? vp6drv::kCompressFlag_KeyFrame : 0;
    request.outputsUsed = 1;
    request.outputFormats[0] = &output;
    request.outputBuffers[0] = m_output.data();
    request.inputFormat = &input;
    request.inputPixels = m_yv12.data();
    request.chunkId = &chunk;
    request.frameFlags = &flags;
    request.frameNumber = m_frameNumber++;
    request.frameSize = static_cast<uint32_t>(m_output.size());
    const int64_t result = Drive(m_handle, vp6drv::kCompress, &request, sizeof(request));
    m_state = kCompressed;
    if (result != 0) return static_cast<int32_t>(result);
    int32_t similarity = 0;
    Drive(m_handle, vp6drv::kSimilarity, &similarity, 0);
    state->similarity = similarity;
    state->outputLength =
        static_cast<int32_t>(std::min<uint32_t>(output.imageSize, static_cast<uint32_t>(m_output.size())));
    state->outputData = m_output.data();
    state->interFrame = (flags & vp6drv::kFrameFlag_KeyFrame) ? 0 : 1;
    return 0;
}
