#include "mediasdk/demux/WebVTTCueReader.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace mediasdk {

namespace {

constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kMaxHourDigits = 6;  // keeps every time, moved by the map, inside int64
constexpr int64_t kMpegTsLimit = int64_t(1) << 33;
constexpr size_t kMaxMpegTsDigits = 10;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits at CRLF, LF or CR.
std::vector<std::string> splitLines(const char* p, size_t n) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\n' && p[i] != '\r') continue;
        lines.emplace_back(p + begin, i - begin);
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    if (begin < n) lines.emplace_back(p + begin, n - begin);
    return lines;
}

std::vector<std::string> splitBlanks(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        const size_t begin = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        if (i > begin) words.push_back(text.substr(begin, i - begin));
    }
    return words;
}

bool startsWithWord(const std::string& line, const char* word) {
    const std::string w(word);
    return line.compare(0, w.size(), w) == 0 && (line.size() == w.size() || isBlank(line[w.size()]));
}

// "[-]digits[.digits]" followed by "%", 0 to 100.
bool isPercentage(const std::string& v) {
    if (v.size() < 2 || v.back() != '%') return false;
    size_t i = 0, digits = 0;
    while (i + 1 < v.size() && isDigit(v[i])) ++i, ++digits;
    if (digits == 0) return false;
    if (i + 1 < v.size() && v[i] == '.') {
        ++i;
        size_t fraction = 0;
        while (i + 1 < v.size() && isDigit(v[i])) ++i, ++fraction;
        if (fraction == 0) return false;
    }
    if (i + 1 != v.size()) return false;
    const double value = std::strtod(v.c_str(), nullptr);
    return value >= 0.0 && value <= 100.0;
}

bool isLineNumber(const std::string& v) {
    if (isPercentage(v)) return true;
    size_t i = v.size() > 0 && v[0] == '-' ? 1 : 0;
    if (i == v.size()) return false;
    for (; i < v.size(); ++i)
        if (!isDigit(v[i])) return false;
    return true;
}

// The value before an optional ",alignment" and the alignment's check.
bool splitAligned(const std::string& v, std::string* head, std::initializer_list<const char*> alignments) {
    const size_t comma = v.find(',');
    *head = v.substr(0, comma);
    if (comma == std::string::npos) return true;
    const std::string tail = v.substr(comma + 1);
    return std::any_of(alignments.begin(), alignments.end(), [&](const char* a) { return tail == a; });
}

bool validSetting(const std::string& name, const std::string& value) {
    std::string head;
    if (name == "vertical") return value == "rl" || value == "lr";
    if (name == "line") return splitAligned(value, &head, {"start", "center", "end"}) && isLineNumber(head);
    if (name == "position")
        return splitAligned(value, &head, {"line-left", "center", "line-right"}) && isPercentage(head);
    if (name == "size") return isPercentage(value);
    if (name == "align")
        return value == "start" || value == "center" || value == "end" || value == "left" || value == "right";
    if (name == "region") return !value.empty() && value.find("-->") == std::string::npos;
    return false;
}

}  // namespace

bool WebVTTCueReader::parseTimestamp(const std::string& text, int64_t* ns) {
    // Digit runs separated by ':' and one final '.'.
    std::vector<std::string> parts;
    size_t begin = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && isDigit(text[i])) continue;
        if (i == begin) return false;
        parts.push_back(text.substr(begin, i - begin));
        if (i == text.size()) break;
        const bool last = text.find_first_of(":.", i + 1) == std::string::npos;
        if (text[i] == '.' ? !last : text[i] != ':') return false;
        begin = i + 1;
    }
    if (text.find('.') == std::string::npos || (parts.size() != 3 && parts.size() != 4)) return false;
    const bool hasHours = parts.size() == 4;
    const std::string& hours = hasHours ? parts[0] : std::string("0");
    const std::string& minutes = parts[parts.size() - 3];
    const std::string& seconds = parts[parts.size() - 2];
    const std::string& millis = parts[parts.size() - 1];
    if (hasHours && (hours.size() < 2 || hours.size() > size_t(kMaxHourDigits))) return false;
    if (minutes.size() != 2 || seconds.size() != 2 || millis.size() != 3) return false;
    const int64_t m = std::stoll(minutes), s = std::stoll(seconds);
    if (m > 59 || s > 59) return false;
    const int64_t ms = ((std::stoll(hours) * 60 + m) * 60 + s) * 1000 + std::stoll(millis);
    *ns = ms * kNanosPerMilli;
    return true;
}

bool WebVTTCueReader::fail(const std::string& reason) {
    m_error = reason;
    m_cues.clear();
    return false;
}

bool WebVTTCueReader::read(const uint8_t* bytes, size_t length) {
    m_cues.clear();
    m_map = TimestampMap();
    m_skipped = 0;
    m_error.clear();
    const char* p = reinterpret_cast<const char*>(bytes);
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        p += 3;
        length -= 3;
    }
    const std::vector<std::string> lines = splitLines(p, length);
    if (lines.empty() || lines[0].compare(0, 6, "WEBVTT") != 0 || (lines[0].size() > 6 && !isBlank(lines[0][6])))
        return fail("not a WebVTT file: the first line does not begin with \"WEBVTT\"");
    size_t i = 1;
    // The header runs to the first blank line.
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        if (lines[i].find("-->") != std::string::npos)
            return fail("WebVTT line " + std::to_string(i + 1) + ": a cue inside the file header");
        static const std::string kMapKey = "X-TIMESTAMP-MAP=";
        if (lines[i].compare(0, kMapKey.size(), kMapKey) == 0 && !readTimestampMap(lines[i].substr(kMapKey.size())))
            return fail("WebVTT line " + std::to_string(i + 1) + ": malformed X-TIMESTAMP-MAP \"" + lines[i] + "\"");
    }
    while (i < lines.size()) {
        while (i < lines.size() && lines[i].empty()) ++i;
        if (i == lines.size()) break;
        const size_t first = i;
        while (i < lines.size() && !lines[i].empty()) ++i;
        // NOTE, STYLE and REGION blocks carry nothing a cue shows.
        if (startsWithWord(lines[first], "NOTE") || startsWithWord(lines[first], "STYLE") ||
            startsWithWord(lines[first], "REGION")) {
            if (lines[first].find("-->") == std::string::npos) continue;
        }
        const std::vector<std::string> block(lines.begin() + std::ptrdiff_t(first), lines.begin() + std::ptrdiff_t(i));
        for (size_t at = 0; at < block.size();) at = readCue(block, at);
    }
    // Shown in time order whatever order the file lists them in.
    std::stable_sort(m_cues.begin(), m_cues.end(),
                     [](const WebVTTCue& a, const WebVTTCue& b) { return a.start < b.start; });
    return true;
}

bool WebVTTCueReader::readTimestampMap(const std::string& value) {
    bool haveMpegTs = false, haveLocal = false;
    size_t begin = 0;
    while (begin <= value.size()) {
        size_t comma = value.find(',', begin);
        if (comma == std::string::npos) comma = value.size();
        const std::string field = value.substr(begin, comma - begin);
        if (field.compare(0, 7, "MPEGTS:") == 0 && !haveMpegTs) {
            const std::string digits = field.substr(7);
            if (digits.empty() || digits.size() > kMaxMpegTsDigits ||
                !std::all_of(digits.begin(), digits.end(), isDigit))
                return false;
            m_map.mpegts = std::stoll(digits);
            if (m_map.mpegts >= kMpegTsLimit) return false;
            haveMpegTs = true;
        } else if (field.compare(0, 6, "LOCAL:") == 0 && !haveLocal) {
            if (!parseTimestamp(field.substr(6), &m_map.local)) return false;
            haveLocal = true;
        } else {
            return false;
        }
        begin = comma + 1;
    }
    if (!haveMpegTs || !haveLocal) return false;
    m_map.present = true;
    return true;
}

size_t WebVTTCueReader::readCue(const std::vector<std::string>& lines, size_t first) {
    size_t timing = first;
    WebVTTCue cue;
    if (lines[timing].find("-->") == std::string::npos) {
        // An identifier line, then the timing line; a block with neither is not a cue.
        if (timing + 1 >= lines.size() || lines[timing + 1].find("-->") == std::string::npos) {
            ++m_skipped;
            return lines.size();
        }
        cue.identifier = lines[timing];
        ++timing;
    }
    const std::string& line = lines[timing];
    const size_t arrow = line.find("-->");
    std::string left = line.substr(0, arrow);
    while (!left.empty() && isBlank(left.back())) left.pop_back();
    while (!left.empty() && isBlank(left.front())) left.erase(0, 1);
    std::vector<std::string> right = splitBlanks(line.substr(arrow + 3));
    // "-->" must stand between blanks; the end time is the first word after it.
    const bool spaced = arrow > 0 && isBlank(line[arrow - 1]) && arrow + 3 < line.size() && isBlank(line[arrow + 3]);
    int64_t start = 0, end = 0;
    if (!spaced || right.empty() || !parseTimestamp(left, &start) || !parseTimestamp(right[0], &end) || end < start) {
        ++m_skipped;
        // A line with "-->" after a bad timing line may open the next cue.
        for (size_t k = timing + 1; k < lines.size(); ++k)
            if (lines[k].find("-->") != std::string::npos) return k;
        return lines.size();
    }
    for (size_t k = 1; k < right.size(); ++k) {
        const size_t colon = right[k].find(':');
        if (colon == std::string::npos || colon == 0) continue;
        const std::string name = right[k].substr(0, colon), value = right[k].substr(colon + 1);
        if (!validSetting(name, value)) continue;
        if (!cue.settings.empty()) cue.settings += ' ';
        cue.settings += right[k];
    }
    const int64_t shift = m_map.present ? m_map.mpegts * 100000 / 9 - m_map.local : 0;
    cue.start = start + shift;
    cue.end = end + shift;
    size_t k = timing + 1;
    for (; k < lines.size() && lines[k].find("-->") == std::string::npos; ++k) {
        if (k > timing + 1) cue.text += '\n';
        cue.text += lines[k];
    }
    m_cues.push_back(std::move(cue));
    // A timing line inside the payload ends this cue and begins the next.
    return k;
}

}  // namespace mediasdk
