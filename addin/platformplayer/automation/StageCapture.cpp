#include "platformplayer/automation/StageCapture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "core/raster/MemoryCanvas.h"

namespace {

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypeRgba = 6;

void PutBig32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    const uLong crc = crc32(0, out->data() + typeAt, static_cast<uInt>(4 + data.size()));
    PutBig32(out, static_cast<uint32_t>(crc));
}

// ASCII only, whatever the process's character type locale says of other bytes.
bool IsBaseCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '.' || c == '_';
}

bool MakeFolder(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

bool StageCapture::IsValidFileNameBase(const std::string& base) {
    bool accepted = !base.empty() && base.find("..") == std::string::npos;
    for (char c : base) accepted = accepted && IsBaseCharacter(c);
    return accepted;
}

bool StageCapture::SetFileNameBase(const std::string& base) {
    m_count = 0;
    const bool accepted = IsValidFileNameBase(base);
    m_base = accepted ? base : std::string();
    return accepted;
}

void StageCapture::Capture(const std::string& type) {
    if (type == "next") {
        m_pending = true;
    } else if (type == "current") {
        m_pending = true;
        m_force = true;
    } else if (type == "multiple") {
        m_multiple = true;
    }
}

void StageCapture::Cancel() { m_pending = m_multiple = m_force = false; }

uint32_t StageCapture::Checksum(const MemoryCanvas& canvas) {
    uLong sum = adler32(0, nullptr, 0);
    const uInt rowBytes = static_cast<uInt>(canvas.Width()) * 4;
    for (int32_t y = 0; y < canvas.Height(); ++y)
        sum = adler32(sum, canvas.Bits() + static_cast<size_t>(y) * static_cast<size_t>(canvas.RowBytes()), rowBytes);
    return static_cast<uint32_t>(sum);
}

std::vector<uint8_t> StageCapture::EncodePng(const MemoryCanvas& canvas) {
    const int32_t width = canvas.Width();
    const int32_t height = canvas.Height();
    if (width <= 0 || height <= 0 || canvas.Bits() == nullptr) return {};
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (1 + static_cast<size_t>(width) * 4));
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        const uint8_t* row = canvas.Bits() + static_cast<size_t>(y) * static_cast<size_t>(canvas.RowBytes());
        for (int32_t x = 0; x < width; ++x) {
            // Bytes B, G, R, A in memory.
            raw.push_back(row[x * 4 + 2]);
            raw.push_back(row[x * 4 + 1]);
            raw.push_back(row[x * 4 + 0]);
            raw.push_back(0xFF);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    // The fastest level: snapshots are written while the movie plays.
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        return {};
    packed.resize(packedSize);

    std::vector<uint8_t> png(std::begin(kPngSignature), std::end(kPngSignature));
    std::vector<uint8_t> header;
    PutBig32(&header, static_cast<uint32_t>(width));
    PutBig32(&header, static_cast<uint32_t>(height));
    header.insert(header.end(), {kBitDepth, kColourTypeRgba, 0, 0, 0});
    PutChunk(&png, "IHDR", header);
    PutChunk(&png, "IDAT", packed);
    PutChunk(&png, "IEND", {});
    return png;
}

std::string StageCapture::WritePng(const std::string& folder, const std::string& name, const MemoryCanvas& canvas) {
    if (name.empty() || folder.empty() || !MakeFolder(folder)) return {};
    const std::vector<uint8_t> png = EncodePng(canvas);
    if (png.empty()) return {};
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    size_t written = 0;
    while (written < png.size()) {
        const ssize_t n = write(fd, png.data() + written, png.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool closed = close(fd) == 0;
    if (written != png.size() || !closed) {
        unlink(path.c_str());
        return {};
    }
    return path;
}

bool StageCapture::OnFrameDrawn(const MemoryCanvas& canvas, Shot* shot) {
    if (!IsWaiting() || canvas.Bits() == nullptr) return false;
    const uint32_t checksum = Checksum(canvas);
    if (checksum == m_lastChecksum && !m_force) return false;
    m_lastChecksum = checksum;
    const std::string name = m_base.empty() ? std::string() : m_base + "_" + std::to_string(m_count) + ".png";
    shot->path = name.empty() ? std::string() : WritePng(m_folder, name, canvas);
    shot->checksum = checksum;
    ++m_count;
    m_force = false;
    m_pending = false;
    return true;
}
