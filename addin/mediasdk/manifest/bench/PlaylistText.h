// The HLS playlists the manifest benchmarks parse, made in memory.
#pragma once

#include <cstdint>
#include <string>

namespace benchplaylist {

// `count` six-second segments from sequence `first`, each with its date, as a DVR window has them.
inline std::string mediaPlaylist(int64_t first, int count, bool endList) {
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (int i = 0; i < count; ++i)
        text += "#EXT-X-PROGRAM-DATE-TIME:2026-12-28T05:30:00.000Z\n#EXTINF:6.006,\nsegment" +
                std::to_string(first + i) + ".ts?token=abc\n";
    return endList ? text + "#EXT-X-ENDLIST\n" : text;
}

// `variants` variant streams v<i>.m3u8 sharing one audio rendition group.
inline std::string master(int variants) {
    std::string text =
        "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",URI=\"a.m3u8\"\n";
    for (int i = 0; i < variants; ++i)
        text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(200000 + i * 100000) +
                ",RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"aud\"\nv" + std::to_string(i) +
                ".m3u8\n";
    return text;
}

}  // namespace benchplaylist
