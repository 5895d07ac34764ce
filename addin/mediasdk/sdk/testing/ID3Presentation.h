#pragma once
// An ffmpeg-made HLS presentation that carries timed ID3 tags: the test's tags are written into a
// small transport stream of their own (one tag a packet, at its time, in the access-unit cell a
// metadata stream carries, which ffmpeg reads off), which ffmpeg muxes beside
// its H.264 and AAC into 2 s TS segments, copying each tag's bytes and giving it the content's
// clock.
//
//   std::vector<TimedTag> tags = {{1000, id3Tag({{"PRIV", ...}})}};
//   QUENTH_START_PEER(writeID3Hls(www / "tags", 6, tags));

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testpeers/peerstatus.h"

namespace mediasdk {

struct TimedTag {
    int64_t timeMs;             // on the content's clock: 0 is the first frame
    std::vector<uint8_t> data;  // the whole ID3 tag
};

// An ID3v2.4 tag of these frames (id, body) in order.
std::vector<uint8_t> id3Tag(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frames);
// index.m3u8 and seg<n>.ts in folder: testsrc2 at 320x180, 25 frames a second, a 440 Hz sine,
// seconds long, with the tags. The first tag's time must be 1000 ms or more.
quenth::testpeers::PeerStatus writeID3Hls(const std::filesystem::path& folder, int seconds,
                                          const std::vector<TimedTag>& tags);

}  // namespace mediasdk
