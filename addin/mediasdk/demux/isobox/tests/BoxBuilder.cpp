#include "BoxBuilder.h"

namespace boxfix {

W& W::u8(uint64_t v) {
    m_bytes.push_back(uint8_t(v));
    return *this;
}
W& W::u16(uint64_t v) { return u8(v >> 8).u8(v); }
W& W::u24(uint64_t v) { return u8(v >> 16).u16(v); }
W& W::u32(uint64_t v) { return u16(v >> 16).u16(v); }
W& W::u64(uint64_t v) { return u32(v >> 32).u32(v); }
W& W::cc(const char* f) {
    for (int i = 0; i < 4; ++i) u8(uint8_t(f[i]));
    return *this;
}
W& W::raw(const Bytes& b) {
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    return *this;
}
W& W::zeros(size_t n) {
    m_bytes.insert(m_bytes.end(), n, 0);
    return *this;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes box(const char* type, const Bytes& payload) { return W().u32(8 + payload.size()).cc(type).raw(payload); }
Bytes largeBox(const char* type, const Bytes& payload) {
    return W().u32(1).cc(type).u64(16 + payload.size()).raw(payload);
}
Bytes fullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& payload) {
    return box(type, W().u8(version).u24(flags).raw(payload));
}

Bytes ftyp() { return box("ftyp", W().cc("isom").u32(0x200).cc("isom").cc("mp41")); }

Bytes mvhd(uint32_t timescale, uint64_t duration, uint8_t version) {
    W w;
    if (version == 1)
        w.u64(0).u64(0).u32(timescale).u64(duration);
    else
        w.u32(0).u32(0).u32(timescale).u32(duration);
    w.zeros(80);
    return fullBox("mvhd", version, 0, w);
}

Bytes tkhd(uint32_t trackId, int32_t a, int32_t b, int32_t c, int32_t d) {
    W w;
    w.u32(0).u32(0).u32(trackId).u32(0).u32(0);  // times, id, reserved, duration
    w.zeros(16);
    w.u32(uint32_t(a)).u32(uint32_t(b)).u32(0).u32(uint32_t(c)).u32(uint32_t(d)).u32(0).u32(0).u32(0).u32(0x40000000);
    w.u32(0).u32(0);
    return fullBox("tkhd", 0, 3, w);
}

Bytes mdhd(uint32_t timescale, uint64_t duration) {
    return fullBox("mdhd", 0, 0, W().u32(0).u32(0).u32(timescale).u32(duration).u16(0x55C4).u16(0));
}

Bytes avcC(uint8_t profile, uint8_t compatibility, uint8_t level) {
    return box("avcC", W().u8(1).u8(profile).u8(compatibility).u8(level).u8(0xFF).u8(0xE0).u8(0));
}

Bytes visualEntry(const char* format, uint16_t width, uint16_t height, const Bytes& children, uint16_t frames) {
    W w;
    w.zeros(6).u16(1);  // reserved, data_reference_index
    w.zeros(16).u16(width).u16(height).u32(0x480000).u32(0x480000).u32(0).u16(frames).zeros(32).u16(24).u16(0xFFFF);
    w.raw(children);
    return box(format, w);
}

Bytes audioEntry(const char* format, uint16_t channels, uint32_t rate, const Bytes& children) {
    W w;
    w.zeros(6).u16(1);
    w.u16(0).zeros(6).u16(channels).u16(16).u32(0).u32(rate << 16);
    w.raw(children);
    return box(format, w);
}

Bytes esds(uint8_t objectType, const Bytes& asc) {
    W decoderConfig;
    decoderConfig.u8(objectType).u8(0x15).u24(0).u32(128000).u32(128000);
    if (asc.empty())
        decoderConfig.u8(6).u8(1).u8(2);
    else
        decoderConfig.u8(5).u8(uint8_t(asc.size())).raw(asc);
    W es;
    es.u16(1).u8(0).u8(4).u8(uint8_t(decoderConfig.bytes().size())).raw(decoderConfig);
    return fullBox("esds", 0, 0, W().u8(3).u8(uint8_t(es.bytes().size())).raw(es));
}

Bytes stsd(std::initializer_list<Bytes> entries) {
    W w;
    w.u32(uint32_t(entries.size()));
    for (const Bytes& e : entries) w.raw(e);
    return fullBox("stsd", 0, 0, w);
}

Bytes stts(const std::vector<Run>& runs) {
    W w;
    w.u32(runs.size());
    for (const Run& r : runs) w.u32(r.count).u32(r.value);
    return fullBox("stts", 0, 0, w);
}

Bytes ctts(const std::vector<Run>& runs, uint8_t version) {
    W w;
    w.u32(runs.size());
    for (const Run& r : runs) w.u32(r.count).u32(r.value);
    return fullBox("ctts", version, 0, w);
}

Bytes stsc(const std::vector<ChunkRun>& runs) {
    W w;
    w.u32(runs.size());
    for (const ChunkRun& r : runs) w.u32(r.firstChunk).u32(r.samplesPerChunk).u32(r.description);
    return fullBox("stsc", 0, 0, w);
}

Bytes stsz(uint32_t oneSize, const std::vector<uint32_t>& sizes, uint32_t declaredCount) {
    W w;
    w.u32(oneSize).u32(declaredCount == 0xFFFFFFFF ? sizes.size() : declaredCount);
    for (uint32_t s : sizes) w.u32(s);
    return fullBox("stsz", 0, 0, w);
}

Bytes stco(const std::vector<uint32_t>& offsets) {
    W w;
    w.u32(offsets.size());
    for (uint32_t o : offsets) w.u32(o);
    return fullBox("stco", 0, 0, w);
}

Bytes co64(const std::vector<uint64_t>& offsets) {
    W w;
    w.u32(offsets.size());
    for (uint64_t o : offsets) w.u64(o);
    return fullBox("co64", 0, 0, w);
}

Bytes stss(const std::vector<uint32_t>& numbers) {
    W w;
    w.u32(numbers.size());
    for (uint32_t n : numbers) w.u32(n);
    return fullBox("stss", 0, 0, w);
}

Bytes trak(const Track& t) {
    Bytes stbl = cat({stsd({t.entry}), stts(t.stts), stsc(t.stsc), stsz(0, t.sizes), stco(t.chunks)});
    if (!t.ctts.empty()) stbl = cat({stbl, ctts(t.ctts)});
    if (!t.stss.empty()) stbl = cat({stbl, stss(t.stss)});
    stbl = cat({stbl, t.extraStbl});
    return box("trak", cat({tkhd(t.trackId, t.matrix[0], t.matrix[1], t.matrix[2], t.matrix[3]),
                            box("mdia", cat({mdhd(t.timescale, 0), box("minf", box("stbl", stbl))}))}));
}

Bytes moov(std::initializer_list<Bytes> traks, uint32_t timescale) {
    Bytes body = mvhd(timescale, 0);
    for (const Bytes& t : traks) body = cat({body, t});
    return box("moov", body);
}

Bytes trex(uint32_t trackId, uint32_t description, uint32_t duration, uint32_t size, uint32_t flags) {
    return fullBox("trex", 0, 0, W().u32(trackId).u32(description).u32(duration).u32(size).u32(flags));
}

Bytes tfhd(uint32_t trackId, uint32_t flags, std::initializer_list<uint64_t> fields) {
    W w;
    w.u32(trackId);
    auto it = fields.begin();
    if ((flags & 0x01) && it != fields.end()) w.u64(*it++);
    for (uint32_t bit : {0x02u, 0x08u, 0x10u, 0x20u})
        if ((flags & bit) && it != fields.end()) w.u32(*it++);
    return fullBox("tfhd", 0, flags, w);
}

Bytes tfdt(uint64_t time, uint8_t version) {
    W w;
    if (version == 1)
        w.u64(time);
    else
        w.u32(time);
    return fullBox("tfdt", version, 0, w);
}

Bytes trun(uint32_t flags, uint32_t dataOffset, const std::vector<RunSample>& samples, uint32_t firstSampleFlags) {
    W w;
    w.u32(samples.size());
    if (flags & 0x001) w.u32(dataOffset);
    if (flags & 0x004) w.u32(firstSampleFlags);
    for (const RunSample& s : samples) {
        if (flags & 0x100) w.u32(s.duration);
        if (flags & 0x200) w.u32(s.size);
        if (flags & 0x400) w.u32(s.flags);
        if (flags & 0x800) w.u32(uint32_t(s.composition));
    }
    return fullBox("trun", 0, flags, w);
}

Bytes sidx(uint32_t timescale, uint64_t earliest, uint64_t firstOffset,
           const std::vector<std::pair<uint32_t, uint32_t>>& refs, uint8_t version) {
    W w;
    w.u32(1).u32(timescale);
    if (version == 0)
        w.u32(earliest).u32(firstOffset);
    else
        w.u64(earliest).u64(firstOffset);
    w.u16(0).u16(refs.size());
    for (const auto& r : refs) w.u32(r.first).u32(r.second).u32(0x90000000);
    return fullBox("sidx", version, 0, w);
}

Bytes avcEntry(uint16_t width, uint16_t height) { return visualEntry("avc1", width, height, avcC(0x64, 0x00, 0x1F)); }

Bytes aacEntry() { return audioEntry("mp4a", 2, 44100, esds(0x40, {0x12, 0x10})); }

}  // namespace boxfix
