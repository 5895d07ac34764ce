#include "mediasdk/sdk/testing/ID3Presentation.h"

#include <chrono>
#include <fstream>

#include "testpeers/runprogram.h"

namespace mediasdk {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPacketSize = 188;
constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kTagPid = 0x102;
constexpr uint8_t kMetadataStreamType = 0x15;
constexpr int64_t kTicksPerMs = 90;

void syncSafe(Bytes* out, size_t n) {
    for (int shift : {21, 14, 7, 0}) out->push_back(uint8_t((n >> shift) & 0x7f));
}

uint32_t crc32Mpeg(const Bytes& data) {
    uint32_t crc = 0xffffffff;
    for (uint8_t b : data) {
        crc ^= uint32_t(b) << 24;
        for (int i = 0; i < 8; ++i) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
    }
    return crc;
}

// A PSI section with its pointer field, table id, extension and CRC.
Bytes section(uint8_t tableId, uint16_t extension, const Bytes& body) {
    Bytes s = {tableId,
               uint8_t(0xb0 | ((body.size() + 9) >> 8)),
               uint8_t(body.size() + 9),
               uint8_t(extension >> 8),
               uint8_t(extension),
               0xc1,
               0x00,
               0x00};
    s.insert(s.end(), body.begin(), body.end());
    const uint32_t crc = crc32Mpeg(s);
    for (int shift : {24, 16, 8, 0}) s.push_back(uint8_t(crc >> shift));
    s.insert(s.begin(), 0x00);
    return s;
}

// The payload cut into packets of pid, the last one padded by its adaptation field.
void packetize(Bytes* out, uint16_t pid, Bytes payload, uint8_t* continuity) {
    for (size_t at = 0; at < payload.size() || at == 0;) {
        const size_t chunk = std::min(payload.size() - at, kPacketSize - 4);
        const size_t pad = kPacketSize - 4 - chunk;
        out->push_back(0x47);
        out->push_back(uint8_t((at == 0 ? 0x40 : 0) | (pid >> 8)));
        out->push_back(uint8_t(pid));
        out->push_back(uint8_t((pad ? 0x30 : 0x10) | (*continuity & 0x0f)));
        ++*continuity;
        if (pad == 1) out->push_back(0);
        if (pad > 1) {
            out->push_back(uint8_t(pad - 1));
            out->push_back(0);
            out->insert(out->end(), pad - 2, 0xff);
        }
        out->insert(out->end(), payload.begin() + long(at), payload.begin() + long(at + chunk));
        at += chunk;
        if (chunk == 0) break;
    }
}

Bytes tagStream(const std::vector<TimedTag>& tags) {
    const Bytes pat = section(0x00, 1, {0x00, 0x01, uint8_t(0xe0 | (kPmtPid >> 8)), uint8_t(kPmtPid)});
    // The stream is marked as ID3 metadata by its registration descriptor.
    const Bytes registration = {0x05, 0x04, 'I', 'D', '3', ' '};
    Bytes pmtBody = {uint8_t(0xe0 | (kTagPid >> 8)),
                     uint8_t(kTagPid),
                     0xf0,
                     0x00,
                     kMetadataStreamType,
                     uint8_t(0xe0 | (kTagPid >> 8)),
                     uint8_t(kTagPid),
                     0xf0,
                     uint8_t(registration.size())};
    pmtBody.insert(pmtBody.end(), registration.begin(), registration.end());
    const Bytes pmt = section(0x02, 1, pmtBody);
    Bytes out;
    uint8_t patCounter = 0, pmtCounter = 0, tagCounter = 0;
    uint8_t sequence = 0;
    for (const TimedTag& t : tags) {
        const int64_t pts = t.timeMs * kTicksPerMs;
        // A metadata stream's PES carries its tag in an access-unit cell: service 0, a sequence
        // number, one whole random-access cell, the tag's length.
        const Bytes cell = {0x00, sequence++, 0xdf, uint8_t(t.data.size() >> 8), uint8_t(t.data.size())};
        const size_t length = 8 + cell.size() + t.data.size();
        Bytes pes = {0x00, 0x00, 0x01, 0xbd, uint8_t(length >> 8), uint8_t(length), 0x84, 0x80, 0x05};
        pes.push_back(uint8_t(0x21 | ((pts >> 29) & 0x0e)));
        pes.push_back(uint8_t(pts >> 22));
        pes.push_back(uint8_t(((pts >> 14) & 0xfe) | 1));
        pes.push_back(uint8_t(pts >> 7));
        pes.push_back(uint8_t(((pts << 1) & 0xfe) | 1));
        pes.insert(pes.end(), cell.begin(), cell.end());
        pes.insert(pes.end(), t.data.begin(), t.data.end());
        packetize(&out, 0, pat, &patCounter);
        packetize(&out, kPmtPid, pmt, &pmtCounter);
        packetize(&out, kTagPid, pes, &tagCounter);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> id3Tag(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frames) {
    Bytes body;
    for (const auto& [id, frame] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        syncSafe(&body, frame.size());
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), frame.begin(), frame.end());
    }
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    syncSafe(&tag, body.size());
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

quenth::testpeers::PeerStatus writeID3Hls(const std::filesystem::path& folder, int seconds,
                                          const std::vector<TimedTag>& tags) {
    if (tags.empty() || tags.front().timeMs < 1000)
        return quenth::testpeers::PeerStatus::Failed("the first tag must lie 1 s or more into the content");
    std::filesystem::create_directories(folder);
    const std::filesystem::path tagFile = folder / "tags.ts";
    {
        const Bytes stream = tagStream(tags);
        std::ofstream out(tagFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        if (!out) return quenth::testpeers::PeerStatus::Failed("cannot write " + tagFile.string());
    }
    // ffmpeg starts every input at 0: the offset puts the first tag back at its time.
    const std::string offset = std::to_string(double(tags.front().timeMs) / 1000.0);
    const std::vector<std::string> a = {"/usr/bin/ffmpeg",
                                        "-hide_banner",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "testsrc2=size=320x180:rate=25",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=frequency=440:sample_rate=44100",
                                        "-itsoffset",
                                        offset,
                                        "-i",
                                        tagFile.string(),
                                        "-map",
                                        "0:v",
                                        "-map",
                                        "1:a",
                                        "-map",
                                        "2:d",
                                        "-t",
                                        std::to_string(seconds),
                                        "-c:v",
                                        "libx264",
                                        "-preset",
                                        "ultrafast",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-g",
                                        "25",
                                        "-keyint_min",
                                        "25",
                                        "-sc_threshold",
                                        "0",
                                        "-c:a",
                                        "aac",
                                        "-b:a",
                                        "64k",
                                        "-c:d",
                                        "copy",
                                        "-f",
                                        "hls",
                                        "-hls_time",
                                        "2",
                                        "-hls_playlist_type",
                                        "vod",
                                        "-hls_segment_filename",
                                        (folder / "seg%d.ts").string(),
                                        (folder / "index.m3u8").string()};
    const auto r = quenth::testpeers::RunProgram(a, std::chrono::seconds(120));
    std::filesystem::remove(tagFile);
    if (r.exit_code != 0) return quenth::testpeers::PeerStatus::Failed(r.Describe());
    return quenth::testpeers::PeerStatus::Ok();
}

}  // namespace mediasdk
