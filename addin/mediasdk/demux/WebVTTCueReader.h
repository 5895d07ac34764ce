#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mediasdk {

// One cue of a WebVTT file, its times already moved onto the media timeline (ns).
struct WebVTTCue {
    std::string identifier;
    int64_t start = 0;
    int64_t end = 0;
    // The valid settings of the timing line, "name:value" separated by single spaces.
    std::string settings;
    // The payload lines joined by line feeds.
    std::string text;
};

// Reads a whole WebVTT file: the signature, the header's X-TIMESTAMP-MAP, the cues with their
// settings. A missing signature or a malformed timestamp map refuses the file; a cue whose timing
// line does not parse is skipped and counted, as a WebVTT reader is expected to do.
class WebVTTCueReader {
public:
    // The file's time on the MPEG-2 timeline: a cue at `local` is shown at `mpegts` / 90 kHz.
    struct TimestampMap {
        bool present = false;
        int64_t mpegts = 0;
        int64_t local = 0;  // ns
    };

    // False with the reason in error() when the file is refused.
    bool read(const uint8_t* bytes, size_t length);

    const std::vector<WebVTTCue>& cues() const { return m_cues; }
    const TimestampMap& timestampMap() const { return m_map; }
    int32_t skippedCues() const { return m_skipped; }
    const std::string& error() const { return m_error; }

    // "[hh:]mm:ss.ttt" to ns; false for anything else (two to six digits of hours).
    static bool parseTimestamp(const std::string& text, int64_t* ns);

private:
    bool readTimestampMap(const std::string& value);
    // The block's lines from `first`; the cue goes to m_cues when its timing line parses. Answers
    // where the next cue of the block begins (the block's size when none does).
    size_t readCue(const std::vector<std::string>& lines, size_t first);
    bool fail(const std::string& reason);

    std::vector<WebVTTCue> m_cues;
    TimestampMap m_map;
    int32_t m_skipped = 0;
    std::string m_error;
};

}  // namespace mediasdk
