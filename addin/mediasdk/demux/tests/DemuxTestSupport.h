#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/demux/testing/BlockSource.h"
#include "mediasdk/demux/testing/RecordingReceiver.h"

using namespace mediasdk;

namespace demuxtest {

using Bytes = std::vector<uint8_t>;

inline std::string dataPath(const std::string& name) {
    const char* dir = std::getenv("QUENTH_TEST_DATA");
    return std::string(dir != nullptr ? dir : "data") + "/" + name;
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The standard output of a command; empty when it fails.
inline std::string runCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

// One packet as ffprobe reads it.
struct ProbedPacket {
    int stream;
    int64_t pts;  // in the stream's time base (90 kHz for transport streams)
    int size;
    bool key;
};

inline std::vector<ProbedPacket> probePackets(const std::string& path) {
    const std::string out =
        runCommand("ffprobe -v error -show_entries packet=stream_index,pts,size,flags -of csv=p=0 '" + path + "'");
    std::vector<ProbedPacket> packets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        ProbedPacket p{};
        char flags[16] = {};
        long long pts = 0;
        if (std::sscanf(line.c_str(), "%d,%lld,%d,%15s", &p.stream, &pts, &p.size, flags) == 4) {
            p.pts = pts;
            p.key = flags[0] == 'K';
            packets.push_back(p);
        }
    }
    return packets;
}

// The bytes of each packet of one stream, from ffprobe's hex dump.
inline std::vector<Bytes> probePacketData(const std::string& path, const std::string& stream) {
    const std::string out =
        runCommand("ffprobe -v error -select_streams " + stream + " -show_packets -show_data '" + path + "'");
    std::vector<Bytes> packets;
    std::istringstream lines(out);
    std::string line;
    auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    while (std::getline(lines, line)) {
        if (line == "[PACKET]") packets.emplace_back();
        if (packets.empty() || line.size() < 10 || line[8] != ':') continue;
        // "00000000: 0000 0001 0910 ...  ascii": the hex groups end at the double space.
        const size_t end = line.find("  ", 10);
        for (size_t i = 10; i + 1 < (end == std::string::npos ? line.size() : end); ++i) {
            if (line[i] == ' ') continue;
            packets.back().push_back(uint8_t(hex(line[i]) << 4 | hex(line[i + 1])));
            ++i;
        }
    }
    return packets;
}

// The NAL units of an Annex B access unit, trailing zero bytes dropped.
inline std::vector<Bytes> annexBUnits(const Bytes& s) {
    std::vector<Bytes> units;
    size_t start = SIZE_MAX;
    for (size_t i = 0; i + 3 <= s.size();) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && s[end - 1] == 0) --end;
                units.emplace_back(s.begin() + long(start), s.begin() + long(end));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX) {
        size_t end = s.size();
        while (end > start && s[end - 1] == 0) --end;
        units.emplace_back(s.begin() + long(start), s.begin() + long(end));
    }
    return units;
}

// The NAL units of a sample with 4-byte length prefixes; empty when a length overruns.
inline std::vector<Bytes> lengthPrefixedUnits(const Bytes& s) {
    std::vector<Bytes> units;
    for (size_t at = 0; at + 4 <= s.size();) {
        const size_t n = size_t(s[at]) << 24 | size_t(s[at + 1]) << 16 | size_t(s[at + 2]) << 8 | s[at + 3];
        if (n > s.size() - at - 4) return {};
        units.emplace_back(s.begin() + long(at + 4), s.begin() + long(at + 4 + n));
        at += 4 + n;
    }
    return units;
}

// A demuxer wired between a block source and a recording receiver.
struct Rig {
    Rig(ElementaryStreamDemuxer* d, Bytes data, int32_t blockSize) : demuxer(d), source(std::move(data), blockSize) {
        source.attach(demuxer.get());
        demuxer->setPeer(&source);
        demuxer->link(&receiver);
    }
    ~Rig() {
        demuxer->link(nullptr);
        demuxer->setPeer(nullptr);
    }
    // parseHeader, then parse to the end with the final flush.
    void run() {
        demuxer->parseHeader(&completion);
        demuxer->parse(1);
    }
    std::unique_ptr<ElementaryStreamDemuxer> demuxer;
    BlockSource source;
    RecordingReceiver receiver;
    RecordingCompletion completion;
};

// Builders of small transport-stream fixtures.
struct TsWriter {
    Bytes out;
    int counters[8192] = {};

    // One packet; the payload is padded with an adaptation field so the packet is 188 bytes.
    void packet(int pid, bool start, const Bytes& payload, int control = -1, int counter = -1) {
        Bytes p(188, 0xFF);
        const size_t room = 184;
        const size_t n = payload.size() < room ? payload.size() : room;
        const bool pad = n < room;
        const int c = counter >= 0 ? counter : counters[pid]++ & 0xF;
        p[0] = 0x47;
        p[1] = uint8_t((start ? 0x40 : 0) | (pid >> 8 & 0x1F));
        p[2] = uint8_t(pid);
        const int ctl = control >= 0 ? control : pad ? 3 : 1;
        p[3] = uint8_t(ctl << 4 | (c & 0xF));
        size_t at = 4;
        if (ctl == 3 && pad) {
            const size_t afl = room - n - 1;
            p[4] = uint8_t(afl);
            if (afl > 0) p[5] = 0;
            at = 5 + afl;
        }
        std::copy(payload.begin(), payload.begin() + long(n), p.begin() + long(at));
        out.insert(out.end(), p.begin(), p.end());
    }
    // A whole PES split into packets on one PID.
    void pes(int pid, const Bytes& pes) {
        for (size_t at = 0; at < pes.size(); at += 184) {
            Bytes part(pes.begin() + long(at), pes.begin() + long(std::min(pes.size(), at + 184)));
            packet(pid, at == 0, part);
        }
    }
    // A section in packets with the pointer field 0.
    void section(int pid, const Bytes& section) {
        Bytes first{0};
        first.insert(first.end(), section.begin(), section.end());
        for (size_t at = 0; at < first.size(); at += 184) {
            Bytes part(first.begin() + long(at), first.begin() + long(std::min(first.size(), at + 184)));
            packet(pid, at == 0, part);
        }
    }
};

// A PAT listing (program, PMT PID) pairs. The CRC is not checked and left 0.
inline Bytes pat(const std::vector<std::pair<int, int>>& programs) {
    const int length = 5 + 4 * int(programs.size()) + 4;
    Bytes s{0x00, uint8_t(0xB0 | (length >> 8)), uint8_t(length), 0, 1, 0xC1, 0, 0};
    for (auto [program, pid] : programs) {
        s.push_back(uint8_t(program >> 8));
        s.push_back(uint8_t(program));
        s.push_back(uint8_t(0xE0 | pid >> 8));
        s.push_back(uint8_t(pid));
    }
    s.insert(s.end(), 4, 0);
    return s;
}

struct EsEntry {
    int type;
    int pid;
    Bytes info;
};

inline Bytes languageDescriptor(const char* language) {
    return Bytes{0x0A, 4, uint8_t(language[0]), uint8_t(language[1]), uint8_t(language[2]), 0};
}

inline Bytes pmt(const std::vector<EsEntry>& streams, const Bytes& programInfo = {}) {
    Bytes body{0, 1, 0xC1, 0, 0, 0xE1, 0x00, uint8_t(0xF0 | programInfo.size() >> 8), uint8_t(programInfo.size())};
    body.insert(body.end(), programInfo.begin(), programInfo.end());
    for (const EsEntry& e : streams) {
        body.push_back(uint8_t(e.type));
        body.push_back(uint8_t(0xE0 | e.pid >> 8));
        body.push_back(uint8_t(e.pid));
        body.push_back(uint8_t(0xF0 | e.info.size() >> 8));
        body.push_back(uint8_t(e.info.size()));
        body.insert(body.end(), e.info.begin(), e.info.end());
    }
    const int length = int(body.size()) + 4;
    Bytes s{0x02, uint8_t(0xB0 | (length >> 8)), uint8_t(length)};
    s.insert(s.end(), body.begin(), body.end());
    s.insert(s.end(), 4, 0);
    return s;
}

// A PES packet with a PTS (90 kHz) or none (pts < 0); length 0 when lengthField is -1.
inline Bytes pesPacket(int streamId, int64_t pts, const Bytes& payload, int lengthField = -2) {
    Bytes h{0, 0, 1, uint8_t(streamId), 0, 0, 0x80, uint8_t(pts >= 0 ? 0x80 : 0), uint8_t(pts >= 0 ? 5 : 0)};
    if (pts >= 0) {
        h.push_back(uint8_t(0x21 | (pts >> 29 & 0x0E)));
        h.push_back(uint8_t(pts >> 22));
        h.push_back(uint8_t(0x01 | (pts >> 14 & 0xFE)));
        h.push_back(uint8_t(pts >> 7));
        h.push_back(uint8_t(0x01 | (pts << 1 & 0xFE)));
    }
    h.insert(h.end(), payload.begin(), payload.end());
    const int length = lengthField == -2 ? int(h.size()) - 6 : lengthField == -1 ? 0 : lengthField;
    h[4] = uint8_t(length >> 8);
    h[5] = uint8_t(length);
    return h;
}

// An ADTS frame: AAC LC, the given frequency index, one channel, payload bytes of a fixed value.
// Buffer fullness 0, so that no header byte pair looks like a sync word.
inline Bytes adtsFrame(int frequencyIndex, int payloadLength, bool crc = false, uint8_t fill = 0x11) {
    const int header = crc ? 9 : 7;
    const int length = header + payloadLength;
    Bytes f{0xFF,
            uint8_t(crc ? 0xF0 : 0xF1),
            uint8_t(1 << 6 | frequencyIndex << 2),
            uint8_t(1 << 6 | (length >> 11 & 3)),
            uint8_t(length >> 3),
            uint8_t((length & 7) << 5),
            0x00};
    if (crc) f.insert(f.end(), {0, 0});
    f.insert(f.end(), size_t(payloadLength), fill);
    return f;
}

// An ID3v2.4 tag; with a PRIV transport-stream timestamp when pts >= 0, and padding bytes.
inline Bytes id3Tag(int64_t pts, int padding = 0) {
    Bytes body;
    if (pts >= 0) {
        const std::string owner = "com.apple.streaming.transportStreamTimestamp";
        const int size = int(owner.size()) + 1 + 8;
        body = {'P', 'R', 'I', 'V', 0, 0, 0, uint8_t(size), 0, 0};
        body.insert(body.end(), owner.begin(), owner.end());
        body.push_back(0);
        for (int i = 7; i >= 0; --i) body.push_back(uint8_t(uint64_t(pts) >> (8 * i)));
    }
    body.insert(body.end(), size_t(padding), 0);
    const uint32_t n = uint32_t(body.size());
    Bytes tag{'I',
              'D',
              '3',
              4,
              0,
              0,
              uint8_t(n >> 21 & 0x7F),
              uint8_t(n >> 14 & 0x7F),
              uint8_t(n >> 7 & 0x7F),
              uint8_t(n & 0x7F)};
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

}  // namespace demuxtest
