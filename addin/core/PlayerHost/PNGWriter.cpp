#include "core/PlayerHost/PNGWriter.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/PlayerHost/Canvas.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kHeaderLength = 13;
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTruecolour = 2;
constexpr uint8_t kColourTruecolourAlpha = 6;
constexpr int kFastLevel = 1;
constexpr int kBestLevel = 9;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 9;
constexpr uint8_t kOpaque = 255;
constexpr int kFilterCount = 5;  // None, Sub, Up, Average, Paeth
enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// zlib's CRC-32, continued from `crc` (0 to begin): a chunk's CRC covers its type and data. No
// bytes leave it as it is (zlib answers a null buffer with its initial value).
uint32_t UpdateCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
    if (count == 0) return crc;
    return static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(count)));
}

void PutBigEndian(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

bool WriteChunk(PNGOutputStream& out, const char* type, const uint8_t* data, uint32_t length) {
    uint8_t head[8];
    PutBigEndian(head, length);
    std::memcpy(head + 4, type, 4);
    uint8_t crc[4];
    PutBigEndian(crc, UpdateCrc(UpdateCrc(0, head + 4, 4), data, length));
    return out.Write(head, sizeof head) && (length == 0 || out.Write(data, length)) && out.Write(crc, sizeof crc);
}

uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

uint32_t SignedSum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<uint32_t>(std::abs(static_cast<int8_t>(bytes[i])));
    return sum;
}

bool HasTransparentPixel(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (uint32_t x = 0; x < width; ++x)
            if (row[x * 4 + 3] != kOpaque) return true;
    }
    return false;
}

// One encode's rows and deflate state; the buffers go with it.
class Encoder {
public:
    Encoder(PNGOutputStream& out, uint32_t width, uint32_t height, bool alpha, bool fast)
        : m_out(out), m_width(width), m_height(height), m_alpha(alpha), m_fast(fast) {
        const uint64_t rowBytes = uint64_t{width} * (alpha ? 4 : 3);
        if (rowBytes + 1 > std::numeric_limits<uint32_t>::max() / 2) zvm::GCHeap::signalObjectTooLarge();
        m_rowBytes = static_cast<uint32_t>(rowBytes);
        m_previous.assign(m_rowBytes + 1, 0);
        for (auto& candidate : m_candidates) candidate.assign(m_rowBytes + 1, 0);
        for (int f = 0; f < kFilterCount; ++f) m_candidates[f][0] = static_cast<uint8_t>(f);
        m_output.resize(2 * (size_t{m_rowBytes} + 1));
    }
    ~Encoder() {
        if (m_started) deflateEnd(&m_stream);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool Begin() {
        m_stream.zalloc = Z_NULL;
        m_stream.zfree = Z_NULL;
        m_stream.opaque = Z_NULL;
        if (deflateInit2(&m_stream, m_fast ? kFastLevel : kBestLevel, Z_DEFLATED, kWindowBits, kMemoryLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        m_started = true;
        m_stream.next_out = m_output.data();
        m_stream.avail_out = static_cast<uInt>(m_output.size());
        m_idatPosition = m_out.Position();
        const uint8_t placeholder[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
        m_crc = UpdateCrc(0, placeholder + 4, 4);
        return m_out.Write(placeholder, sizeof placeholder);
    }

    bool Row(const uint8_t* pixels) {
        uint8_t* current = m_candidates[kNone].data() + 1;
        for (uint32_t x = 0; x < m_width; ++x) {
            const uint8_t* p = pixels + x * 4;
            const uint8_t a = p[3];
            uint8_t* q = current + x * (m_alpha ? 4 : 3);
            q[0] = Unpremultiply(p[2], a);
            q[1] = Unpremultiply(p[1], a);
            q[2] = Unpremultiply(p[0], a);
            if (m_alpha) q[3] = a;
        }
        const std::vector<uint8_t>* chosen = &m_candidates[kNone];
        if (!m_fast) chosen = &Choose(current);
        std::memcpy(m_previous.data() + 1, current, m_rowBytes);
        return Deflate(chosen->data(), m_rowBytes + 1, Z_NO_FLUSH);
    }

    bool End() {
        if (!Deflate(nullptr, 0, Z_FINISH)) return false;
        if (m_stream.total_in != uLong{m_height} * (m_rowBytes + 1)) ZORVEL_ASSERT_FAILED();
        const auto compressed = static_cast<uint32_t>(m_stream.total_out);
        const uint32_t end = m_out.Position();
        m_out.SetPosition(m_idatPosition);
        uint8_t head[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
        PutBigEndian(head, compressed);
        const bool patched = m_out.Write(head, sizeof head);
        m_out.SetPosition(end);
        uint8_t crc[4];
        PutBigEndian(crc, m_crc);
        return patched && m_out.Write(crc, sizeof crc);
    }

private:
    uint8_t Unpremultiply(uint8_t colour, uint8_t alpha) const {
        if (!m_alpha || alpha == 0 || alpha == kOpaque) return colour;
        const uint32_t value = uint32_t{colour} * 256 / alpha;
        return static_cast<uint8_t>(value > kOpaque ? kOpaque : value);
    }

    const std::vector<uint8_t>& Choose(const uint8_t* row) {
        const uint32_t bpp = m_alpha ? 4 : 3;
        const uint8_t* above = m_previous.data() + 1;
        uint8_t* sub = m_candidates[kSub].data() + 1;
        uint8_t* up = m_candidates[kUp].data() + 1;
        uint8_t* average = m_candidates[kAverage].data() + 1;
        uint8_t* paeth = m_candidates[kPaeth].data() + 1;
        for (uint32_t i = 0; i < m_rowBytes; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int upLeft = i >= bpp ? above[i - bpp] : 0;
            sub[i] = static_cast<uint8_t>(row[i] - left);
            up[i] = static_cast<uint8_t>(row[i] - above[i]);
            average[i] = static_cast<uint8_t>(row[i] - ((left + above[i]) >> 1));
            paeth[i] = static_cast<uint8_t>(row[i] - PaethPredictor(left, above[i], upLeft));
        }
        int best = kNone;
        uint32_t bestSum = std::numeric_limits<uint32_t>::max();
        for (int f = 0; f < kFilterCount; ++f) {
            const uint32_t sum = SignedSum(m_candidates[f].data() + 1, m_rowBytes);
            if (sum < bestSum) bestSum = sum, best = f;
        }
        return m_candidates[best];
    }

    bool Deflate(const uint8_t* bytes, uint32_t count, int flush) {
        m_stream.next_in = const_cast<Bytef*>(bytes);
        m_stream.avail_in = count;
        for (;;) {
            const int rc = deflate(&m_stream, flush);
            if (rc == Z_STREAM_ERROR) return false;
            const bool full = m_stream.avail_out == 0;
            if (full || rc == Z_STREAM_END) {
                const auto produced = static_cast<uint32_t>(m_output.size() - m_stream.avail_out);
                m_crc = UpdateCrc(m_crc, m_output.data(), produced);
                if (produced > 0 && !m_out.Write(m_output.data(), produced)) return false;
                m_stream.next_out = m_output.data();
                m_stream.avail_out = static_cast<uInt>(m_output.size());
            }
            if (rc == Z_STREAM_END) return true;
            // With room left, deflate has taken all the input; finishing never stops there.
            if (!full) return flush == Z_NO_FLUSH && m_stream.avail_in == 0;
        }
    }

    PNGOutputStream& m_out;
    uint32_t m_width, m_height;
    bool m_alpha, m_fast;
    uint32_t m_rowBytes = 0;
    std::vector<uint8_t> m_previous;
    std::array<std::vector<uint8_t>, kFilterCount> m_candidates;
    std::vector<uint8_t> m_output;
    z_stream m_stream{};
    bool m_started = false;
    uint32_t m_idatPosition = 0;
    uint32_t m_crc = 0;
};

}  // namespace

bool PNGByteArrayStream::Write(const void* bytes, uint32_t count) {
    const size_t end = size_t{m_position} + count;
    if (end > std::numeric_limits<uint32_t>::max()) return false;
    if (m_bytes.size() < end) m_bytes.resize(end);
    std::memcpy(m_bytes.data() + m_position, bytes, count);
    m_position = static_cast<uint32_t>(end);
    return true;
}

bool PNGWriter::Encode(Canvas& canvas, const SRECT& rect, PNGOutputStream& out, bool fastCompression) {
    if (rect.xmax <= rect.xmin || rect.ymax <= rect.ymin) return false;
    const auto width = static_cast<uint32_t>(int64_t{rect.xmax} - rect.xmin);
    const auto height = static_cast<uint32_t>(int64_t{rect.ymax} - rect.ymin);
    if (!canvas.LockBits()) return false;
    const int32_t stride = canvas.GetRowBytes();
    const uint8_t* bits = canvas.GetBits();
    const bool inside =
        rect.xmin >= 0 && rect.ymin >= 0 && rect.xmax <= canvas.CanvasWidth() && rect.ymax <= canvas.CanvasHeight();
    const uint8_t* pixels =
        bits != nullptr && inside ? bits + int64_t{rect.ymin} * stride + int64_t{rect.xmin} * 4 : nullptr;
    const int format = canvas.PixelFormat();
    bool alpha = false;
    if (pixels == nullptr || (format != Canvas::kFormatOpaque && format != Canvas::kFormatPremultipliedAlpha)) {
        canvas.UnlockBits(false);
        return false;
    }
    if (format == Canvas::kFormatPremultipliedAlpha)
        alpha = fastCompression || HasTransparentPixel(pixels, stride, width, height);

    uint8_t header[kHeaderLength];
    PutBigEndian(header, width);
    PutBigEndian(header + 4, height);
    header[8] = kBitDepth;
    header[9] = alpha ? kColourTruecolourAlpha : kColourTruecolour;
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
    if (!out.Start(canvas) || !out.Write(kSignature, sizeof kSignature) ||
        !WriteChunk(out, "IHDR", header, kHeaderLength)) {
        canvas.UnlockBits(false);
        return false;
    }
    bool ok;
    {
        Encoder encoder(out, width, height, alpha, fastCompression);
        ok = encoder.Begin();
        for (uint32_t y = 0; ok && y < height; ++y) ok = encoder.Row(pixels + static_cast<ptrdiff_t>(y) * stride);
        canvas.UnlockBits(false);
        ok = ok && encoder.End();
    }
    // A failed compression or write leaves no file that counts as written.
    if (!ok) return false;
    if (!WriteChunk(out, "IEND", nullptr, 0)) return false;
    return out.Finish();
}
