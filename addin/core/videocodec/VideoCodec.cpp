#include "core/videocodec/VideoCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/BackgroundThreadPool.h"
#include "core/videocodec/VideoRowJob.h"
#include "core/videocodec/YuvToBgra.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/videocodec";
constexpr int32_t kAssertReleaseAtZero = 295;
constexpr int32_t kAssertDestroyedWhileHeld = 190;
constexpr int32_t kAssertCompressorHeld = 171;
constexpr int32_t kVideoLogCategory = 1;
constexpr uint32_t kOutsidePixel = VideoSource::kOutsidePixel;
// Pixels a 16-bit fetch converts at a time.
constexpr int32_t kFetchChunk = 256;

// A 32-bit pixel (blue, green, red, alpha) as the 16-bit bitmap's 5-5-5 word.
uint16_t Pack555(const uint8_t* bgra) {
    return static_cast<uint16_t>(((bgra[2] >> 3) << 10) | ((bgra[1] >> 3) << 5) | (bgra[0] >> 3));
}

// The conversion of one band of a picture on a background thread.
struct RowBand final : VideoRowJob {
    RowBand() = default;
    RowBand(const KitPlanes& p, int32_t first, int32_t n, int32_t w, uint8_t* out, int32_t stride)
        : picture(p), firstRow(first), rows(n), width(w), dst(out), rowBytes(stride) {}
    void Run() override { YuvToBgraRows(picture, firstRow, rows, width, dst, rowBytes); }
    KitPlanes picture;
    int32_t firstRow = 0;
    int32_t rows = 0;
    int32_t width = 0;
    uint8_t* dst = nullptr;
    int32_t rowBytes = 0;
};

// The YCbCr-to-R'G'B' matrix (rows R, G, B; columns Y, Cb, Cr).
void YcbcrToRgb(int32_t index, bool fullRange, float out[3][3]) {
    static constexpr float kKr[4] = {0.299f, 0.2126f, 0.212f, 0.300f};
    static constexpr float kKb[4] = {0.114f, 0.0722f, 0.087f, 0.110f};
    if (index < 0 || index > 3) index = 0;
    const float kr = kKr[index], kb = kKb[index], kg = 1.0f - kr - kb;
    const float ys = fullRange ? 1.0f : 1.1643835f;
    const double chroma = fullRange ? 1.0 : 1.1383928571428572;
    const auto scaled = [chroma](float v) { return static_cast<float>(static_cast<double>(v) * chroma); };
    const float crR = scaled(2.0f * (1.0f - kr));
    const float cbB = scaled(2.0f * (1.0f - kb));
    const float cbG = kg != 0.0f ? scaled(kb * 2.0f * (1.0f - kb) / kg) : 0.0f;
    const float crG = kg != 0.0f ? scaled(kr * 2.0f * (1.0f - kr) / kg) : 0.0f;
    const float m[3][3] = {{ys, 0.0f, crR}, {ys, -cbG, -crG}, {ys, cbB, 0.0f}};
    std::memcpy(out, m, sizeof(m));
}

void Multiply(const float a[3][3], const float b[3][3], float out[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

}  // namespace

void VideoCodecHost::CategoryLog(int32_t, const char* line) { PlayerTrace("%s", line); }

int32_t VideoCodecHost::PhysicalCores() const { return GetPhysicalCoreCount(); }

VideoObject::~VideoObject() { SetVideoCodec(nullptr); }

void VideoObject::SetVideoCodec(VideoCodec* codec) {
    if (codec == m_codec) return;
    if (codec != nullptr) codec->AddRef();
    VideoCodec* old = m_codec;
    m_codec = codec;
    // The old codec's pictures go with it.
    if (old != nullptr && source == old->videoSource()) source = nullptr;
    if (old != nullptr) old->Release();
}

int32_t ColorSpaceCode(int32_t index, bool fullRange) {
    if (index < 0 || index > 3) return 5;
    return fullRange ? index + 16 : index;
}

const char* ColorSpaceName(int32_t code) {
    static constexpr const char* kNames[] = {"BT.601", "BT.709", "SMP240M", "USFCC", "Custom", "Unknown", "RGB"};
    static constexpr const char* kFullNames[] = {"BT.601 full range", "BT.709 full range", "SMP240M full range",
                                                 "USFCC full range", "Custom full range"};
    if (code >= 0 && code <= 6) return kNames[code];
    if (code >= 16 && code <= 20) return kFullNames[code - 16];
    if (code == 21) return nullptr;
    return "Unknown";
}

VideoCodec::VideoCodec(VideoCodecHost* host, int32_t options) : m_host(host), m_options(options) {
    std::fill(std::begin(m_rowCacheKey), std::end(m_rowCacheKey), -1);
}

VideoCodec::~VideoCodec() {
    for (uint8_t* row : m_rowCache) std::free(row);
    if (m_refCount != 0) ReportAssertFailure(kSourceFile, kAssertDestroyedWhileHeld);
}

void VideoCodec::Release() {
    if (m_refCount == 0) ReportAssertFailure(kSourceFile, kAssertReleaseAtZero);
    if (--m_refCount == 0) delete this;
}

bool VideoCodec::GetDecoderInfo(char*, int32_t) const { return false; }

void VideoCodec::UseBitmap(VideoObject*) { m_useBitmap = true; }

void VideoCodec::EnableHardwareDecoder(VideoObject* object, int32_t codecId) {
    if (object == nullptr) return;
    // No view on this platform has a compositor or a decoder factory: the decoder stays in software.
    char line[64];
    std::snprintf(line, sizeof(line), "INFO: SW decoder(%d) has been enabled\r\n", codecId);
    if (m_host != nullptr) m_host->CategoryLog(kVideoLogCategory, line);
}

void VideoCodec::FireRenderState(VideoObject* object) {
    if (object == nullptr || object->characterType != VideoObject::kVideoCharacterType) return;
    m_renderStatePending = false;
    if (object->script == nullptr) return;
    char info[128];
    const bool privileged = m_host != nullptr && m_host->IsPrivilegedContent();
    const bool hasInfo = privileged && GetDecoderInfo(info, sizeof(info));
    object->script->RenderState(m_hwActive ? "accelerated" : "software", hasInfo ? info : nullptr);
}

void VideoCodec::PrepareDisplay(VideoObject* object, int32_t width, int32_t height, bool accelerated, bool alpha,
                                uint32_t pixelFormat) {
    if (object == nullptr) return;
    SBitmap& bitmap = object->bitmap;
    if (width > kMaxFrameSide || height > kMaxFrameSide) {
        bitmap.FreeBits();
        return;
    }
    if (object->videoCodec() != this && !alpha) object->SetVideoCodec(this);
    bool due = false;
    const bool sizeDiffers = bitmap.GetWidth() != width || bitmap.GetHeight() != height || object->alpha != alpha;
    // A bitmap without pixels (drawn from the planes) is re-described on a size change too, or
    // it would keep the first frame's size.
    if (sizeDiffers) {
        AddRef();
        object->changed = true;
        bitmap.FreeBits();
        object->SetVideoCodec(this);
        const bool buffer =
            !accelerated || (object->videoFlags & VideoObject::kFlagSmoothing) != 0 || alpha || m_useBitmap;
        if (width > 0 && height > 0) bitmap.AllocBits(buffer ? pixelFormat : SBitmap::kFormatSurface, width, height);
        // Without pixels of its own the bitmap shows the decoder's planes through the source.
        if (!buffer && width > 0 && height > 0) {
            object->source = videoSource();
        } else if (object->source == videoSource()) {
            object->source = nullptr;
        }
        object->alpha = alpha;
        due = true;
        Release();
    }
    if (due || m_renderStatePending) FireRenderState(object);
}

void VideoCodec::ComputeColorMatrix(int32_t index, bool fullRange, float out[9]) {
    // Source primaries into XYZ, by index: EBU, BT.709, SMPTE-C (twice).
    static constexpr float kPrimaries[3][3][3] = {
        {{0.4306f, 0.3415f, 0.1783f}, {0.2220f, 0.7066f, 0.0713f}, {0.0202f, 0.1296f, 0.9391f}},
        {{0.4125f, 0.3576f, 0.1804f}, {0.2127f, 0.7152f, 0.0722f}, {0.0193f, 0.1192f, 0.9503f}},
        {{0.3936f, 0.3652f, 0.1916f}, {0.2124f, 0.7010f, 0.0865f}, {0.0187f, 0.1119f, 0.9582f}}};
    // XYZ into the display's RGB.
    static constexpr float kDisplay[3][3] = {
        {3.2405f, -1.5371f, -0.4985f}, {-0.9683f, 1.8760f, 0.0416f}, {0.0556f, -0.2040f, 1.0572f}};
    float ycbcr[3][3];
    YcbcrToRgb(index, fullRange, ycbcr);
    const int32_t primaries = index == 1 ? 1 : (index == 2 || index == 3) ? 2 : 0;
    float xs[3][3], c[3][3];
    Multiply(kDisplay, kPrimaries[primaries], xs);
    Multiply(xs, ycbcr, c);
    // Stored B row first, then G, then R.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) out[row * 3 + col] = c[2 - row][col];
}

void VideoCodec::SetColorSpace(int32_t index, bool fullRange) {
    ComputeColorMatrix(index, fullRange, m_colorMatrix);
    m_colorSpaceIndex = index;
    m_fullRange = fullRange;
    m_lumaOffset = fullRange ? 0 : 16;
}

bool VideoCodec::CurrentPicture(KitPlanes* out) const {
    const KitVideoDecoder* kit = GetKitDecoder();
    return kit != nullptr && kit->GetPlanes(out) && out->Complete();
}

bool VideoCodec::ConvertToBitmap32(SBitmap* bitmap) {
    KitPlanes picture;
    if (!CurrentPicture(&picture)) return false;
    uint8_t* bits = bitmap->GetBits();
    if (bits == nullptr || bitmap->GetFormat() != SBitmap::kFormat32Bit) return false;
    const int32_t width = std::min(bitmap->GetWidth(), picture.width);
    const int32_t height = std::min(bitmap->GetHeight(), picture.height);
    const int32_t rowBytes = bitmap->GetRowBytes();
    BackgroundThread* threads[kMaxBandThreads];
    int32_t n = 0;
    BackgroundThreadPool* pool = m_host != nullptr ? m_host->ThreadPool() : nullptr;
    if (bitmap->GetHeight() >= kParallelRows && pool != nullptr) {
        n = pool->AcquireThreads(kMaxBandThreads, threads, false);
    }
    RowBand bands[kMaxBandThreads];
    const int32_t band = height / (n + 1);
    for (int32_t k = 0; k < n; ++k) {
        bands[k] = RowBand(picture, k * band, band, width, bits + static_cast<intptr_t>(k) * band * rowBytes, rowBytes);
        StartVideoRowJob(threads[k], &bands[k]);
    }
    YuvToBgraRows(picture, n * band, height - n * band, width, bits + static_cast<intptr_t>(n) * band * rowBytes,
                  rowBytes);
    for (int32_t k = 0; k < n; ++k) threads[k]->WaitJob();
    // Without an alpha plane every pixel written has alpha 255: fills of the frame may hide what
    // lies below.
    bitmap->m_allOpaque = picture.a == nullptr && width == bitmap->GetWidth() && height == bitmap->GetHeight();
    bitmap->UpdateMipmapRect(bitmap->GetWidth(), bitmap->GetHeight());
    return true;
}

bool VideoCodec::ConvertToBitmap16(SBitmap* bitmap) {
    KitPlanes picture;
    if (!CurrentPicture(&picture)) return false;
    uint8_t* bits = bitmap->GetBits();
    if (bits == nullptr || bitmap->GetFormat() != SBitmap::kFormat16Bit) return false;
    const int32_t width = std::min(bitmap->GetWidth(), picture.width);
    const int32_t height = std::min(bitmap->GetHeight(), picture.height);
    uint8_t* row = GetRowCache(width * 4, 0);
    for (int32_t y = 0; y < height; ++y) {
        YuvToBgraRows(picture, y, 1, width, row, width * 4);
        auto* out = reinterpret_cast<uint16_t*>(bits + static_cast<intptr_t>(y) * bitmap->GetRowBytes());
        for (int32_t x = 0; x < width; ++x) {
            out[x] = Pack555(row + 4 * x);
        }
    }
    m_rowCacheKey[0] = -1;
    return true;
}

bool VideoCodec::FetchPixels32(int32_t x, int32_t y, int32_t count, uint8_t* dst) const {
    KitPlanes picture;
    if (!CurrentPicture(&picture)) return false;
    if (count <= 0) return true;
    for (int32_t i = 0; i < count; ++i) std::memcpy(dst + 4 * static_cast<size_t>(i), &kOutsidePixel, 4);
    if (y < 0 || y >= picture.height) return true;
    int64_t begin = std::max<int64_t>(x, 0);
    const int64_t end = std::min<int64_t>(int64_t{x} + count, picture.width);
    if (begin >= end) return true;
    uint8_t* out = dst + 4 * (begin - x);
    // Chroma samples pair columns from an even one: an odd first column goes alone.
    if ((begin & 1) != 0) {
        YuvToBgraPixel(picture, static_cast<int32_t>(begin), y, out);
        ++begin, out += 4;
    }
    if (begin >= end) return true;
    KitPlanes from = picture;
    from.y += begin, from.u += begin / 2, from.v += begin / 2;
    if (from.a != nullptr) from.a += begin;
    from.width = static_cast<int32_t>(picture.width - begin);
    YuvToBgraRows(from, y, 1, static_cast<int32_t>(end - begin), out, 0);
    return true;
}

bool VideoCodec::FetchPixels(int32_t x, int32_t y, int32_t count, uint8_t* dst, bool withAlpha) const {
    if (withAlpha) return FetchPixels32(x, y, count, dst);
    // Converted a stretch at a time through a row of 32-bit pixels.
    uint8_t wide[kFetchChunk * 4];
    if (count <= 0) return FetchPixels32(x, y, 0, wide);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, kFetchChunk);
        if (!FetchPixels32(static_cast<int32_t>(int64_t{x} + done), y, n, wide)) return false;
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t pixel = Pack555(wide + 4 * i);
            std::memcpy(dst + 2 * static_cast<size_t>(done + i), &pixel, 2);
        }
        done += n;
    }
    return true;
}

void VideoCodec::PictureDecoded(VideoObject* object, bool noDisplay) {
    std::fill(std::begin(m_rowCacheKey), std::end(m_rowCacheKey), -1);
    if (object == nullptr || noDisplay || object->source != videoSource()) return;
    if (object->bitmap.GetFormat() == SBitmap::kFormatSurface) object->frameReady = object->changed = true;
}

uint8_t* VideoCodec::GetRowCache(int32_t size, int32_t threadIndex) {
    if (threadIndex < 0 || threadIndex >= kRowCaches || size < 0) return nullptr;
    if (m_rowCacheCapacity[threadIndex] < size) {
        std::free(m_rowCache[threadIndex]);
        m_rowCache[threadIndex] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        if (m_rowCache[threadIndex] == nullptr) throw std::bad_alloc();
        m_rowCacheCapacity[threadIndex] = size;
        m_rowCacheKey[threadIndex] = -1;
        m_rowCacheCount[threadIndex] = 0;
    }
    return m_rowCache[threadIndex];
}

bool VideoCodec::RowCacheNeedsFill(int32_t key, int32_t count, int32_t threadIndex) {
    if (threadIndex < 0 || threadIndex >= kRowCaches) return true;
    if (key != -1 && key == m_rowCacheKey[threadIndex] && m_rowCacheCount[threadIndex] >= count) return false;
    m_rowCacheKey[threadIndex] = key;
    m_rowCacheCount[threadIndex] = count;
    return true;
}

VideoCompressor::~VideoCompressor() {
    if (m_refCount != 0) ReportAssertFailure(kSourceFile, kAssertCompressorHeld);
}

void VideoCompressor::Release() {
    if (--m_refCount == 0) delete this;
}
