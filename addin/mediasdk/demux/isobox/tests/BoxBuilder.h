#pragma once
// Small ISO box fixtures for the reader's tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace boxfix {

using Bytes = std::vector<uint8_t>;

// Big-endian field writer.
class W {
public:
    W& u8(uint64_t v);
    W& u16(uint64_t v);
    W& u24(uint64_t v);
    W& u32(uint64_t v);
    W& u64(uint64_t v);
    W& cc(const char* fourcc);
    W& raw(const Bytes& b);
    W& zeros(size_t n);
    const Bytes& bytes() const { return m_bytes; }
    operator Bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

Bytes cat(std::initializer_list<Bytes> parts);
Bytes box(const char* type, const Bytes& payload);
Bytes largeBox(const char* type, const Bytes& payload);
Bytes fullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& payload);

Bytes ftyp();
Bytes mvhd(uint32_t timescale, uint64_t duration, uint8_t version = 0);
// Matrix a, b, c, d (16.16); the rest as identity.
Bytes tkhd(uint32_t trackId, int32_t a = 0x10000, int32_t b = 0, int32_t c = 0, int32_t d = 0x10000);
Bytes mdhd(uint32_t timescale, uint64_t duration);
Bytes avcC(uint8_t profile, uint8_t compatibility, uint8_t level);
// A visual sample entry; children follow the 86-byte header.
Bytes visualEntry(const char* format, uint16_t width, uint16_t height, const Bytes& children, uint16_t frames = 1);
Bytes audioEntry(const char* format, uint16_t channels, uint32_t rate, const Bytes& children);
// esds with a DecoderSpecificInfo (or, when asc is empty, an SL descriptor in its place).
Bytes esds(uint8_t objectType, const Bytes& asc);
Bytes stsd(std::initializer_list<Bytes> entries);

struct Run {
    uint32_t count;
    uint32_t value;
};
struct ChunkRun {
    uint32_t firstChunk;  // 1-based
    uint32_t samplesPerChunk;
    uint32_t description;
};
Bytes stts(const std::vector<Run>& runs);
Bytes ctts(const std::vector<Run>& runs, uint8_t version = 0);
Bytes stsc(const std::vector<ChunkRun>& runs);
Bytes stsz(uint32_t oneSize, const std::vector<uint32_t>& sizes, uint32_t declaredCount = 0xFFFFFFFF);
Bytes stco(const std::vector<uint32_t>& offsets);
Bytes co64(const std::vector<uint64_t>& offsets);
Bytes stss(const std::vector<uint32_t>& numbers);

// A track of a plain file.
struct Track {
    uint32_t trackId = 1;
    uint32_t timescale = 1000;
    Bytes entry;  // one sample entry
    std::vector<Run> stts;
    std::vector<ChunkRun> stsc;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> chunks;
    std::vector<Run> ctts;
    std::vector<uint32_t> stss;
    int32_t matrix[4] = {0x10000, 0, 0, 0x10000};
    Bytes extraStbl;
};
Bytes trak(const Track& t);
Bytes moov(std::initializer_list<Bytes> traks, uint32_t timescale = 1000);

// Fragments.
Bytes trex(uint32_t trackId, uint32_t description, uint32_t duration, uint32_t size, uint32_t flags);
Bytes tfhd(uint32_t trackId, uint32_t flags, std::initializer_list<uint64_t> fields = {});
Bytes tfdt(uint64_t time, uint8_t version = 1);
struct RunSample {
    uint32_t duration;
    uint32_t size;
    uint32_t flags;
    int32_t composition;
};
// flags pick the per-sample fields written; 0x001 writes dataOffset.
Bytes trun(uint32_t flags, uint32_t dataOffset, const std::vector<RunSample>& samples, uint32_t firstSampleFlags = 0);
Bytes sidx(uint32_t timescale, uint64_t earliest, uint64_t firstOffset,
           const std::vector<std::pair<uint32_t, uint32_t>>& refs, uint8_t version = 0);

Bytes avcEntry(uint16_t width = 64, uint16_t height = 48);
Bytes aacEntry();

}  // namespace boxfix
