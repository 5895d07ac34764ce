#include "mediasdk/manifest/hls/HLSTagParser.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/ManifestStatus.h"
#include "mediasdk/manifest/ManifestURL.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSMediaGroup.h"
#include "mediasdk/manifest/hls/HLSPlaylistListener.h"
#include "mediasdk/manifest/hls/HLSSegment.h"

namespace mediasdk {

namespace {
// Sequence numbers are added to positions, offsets and segment counts: a playlist's first number
// is held below this, so that its segments keep numbers of their own and sums cannot overflow.
constexpr int64_t kMaxMediaSequence = INT64_MAX / 2;
struct TagRow {
    const char* name;
    HLSLineKind kind;
};
constexpr TagRow kTags[] = {
    {"#EXTM3U", kHLSHeader},
    {"#EXT-X-STREAM-INF", kHLSStreamInf},
    {"#EXT-X-I-FRAME-STREAM-INF", kHLSIFrameStreamInf},
    {"#EXTINF", kHLSExtInf},
    {"#EXT-X-ENDLIST", kHLSEndList},
    {"#EXT-X-TARGETDURATION", kHLSTargetDuration},
    {"#EXT-X-MEDIA-SEQUENCE", kHLSMediaSequence},
    {"#EXT-X-DISCONTINUITY", kHLSDiscontinuity},
    {"#EXT-X-CUE", kHLSCue},
    {"#EXT-X-I-FRAMES-ONLY", kHLSIFramesOnly},
    {"#EXT-X-VERSION", kHLSVersion},
    {"#EXT-X-MEDIA", kHLSMedia},
    {"#EXT-X-BYTERANGE", kHLSByteRange},
    {"#EXT-X-MARKER", kHLSMarker},
    {"#EXT-X-MAP", kHLSMap},
    {"#EXT-X-PLAYLIST-TYPE", kHLSPlaylistType},
    {"#EXT-X-PROGRAM-DATE-TIME", kHLSProgramDateTime},
    {"#EXT-X-MEDIA-TIME", kHLSMediaTime},
};
// The tag-code entries: the name's id and its row.
struct TagEntry {
    uint32_t id;
    uint32_t row;
};
constexpr uint32_t kTagSlotsLog2 = 6;
constexpr uint32_t kNameSlotsLog2 = 4;
constexpr double kNanosPerSecond = 1e9;
// Durations beyond this many seconds do not fit the nanosecond clock.
constexpr double kLongestSeconds = 9.2e9;

uint32_t idOf(std::string_view name) {
    return shiftSumHash(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}
kernel::UTF8String text(std::string_view v) { return kernel::UTF8String(v.size(), v.data()); }
bool yes(const kernel::UTF8String& value) { return value.length() == 3 && std::memcmp(value.c_str(), "YES", 3) == 0; }

// The text after the first ':' up to the next ',' (empty without ':').
std::string fieldAfterColon(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view rest = line.substr(colon + 1);
    return std::string(rest.substr(0, rest.find(',')));
}

// Seconds as nanoseconds (v × 1e9 + 0.5, truncated); -1 for a negative, unreadable or too large value.
int64_t secondsToNanos(double v) {
    if (!(v >= 0) || v > kLongestSeconds) return -1;
    return int64_t(v * kNanosPerSecond + 0.5);
}

void putNames(IdHashTable* table, const char* const* names, uint32_t count) {
    if (!table->init(kNameSlotsLog2, IdHashTable::kStringEntrySize)) return;
    for (uint32_t i = 0; names != nullptr && i < count; ++i)
        if (names[i] != nullptr)
            (void)table->putString(kernel::UTF8String::fromCString(names[i]), kernel::UTF8String());
}
}  // namespace

HLSTagParser::HLSTagParser(MediaEngine* engine, HLSPlaylistListener* listener, const uint8_t* source, uint64_t length,
                           const SubscribedTagConfig* tagConfig, bool keepQuery)
    : m_listener(listener), m_engine(engine), m_tagConfig(tagConfig), m_keepQuery(keepQuery) {
    // Unquoted blanks and every carriage return go; line feeds stay.
    m_text = static_cast<char*>(std::malloc(length + 1));
    uint64_t n = 0;
    bool quoted = false;
    for (uint64_t i = 0; m_text != nullptr && i < length; ++i) {
        const char c = char(source[i]);
        if (c == '"') quoted = !quoted;
        if (c == '\r' || (!quoted && (c == ' ' || c == '\t'))) continue;
        m_text[n++] = c;
    }
    if (m_text != nullptr) m_text[n] = 0;
    m_textLength = m_text != nullptr ? n + 1 : 0;

    if (m_tagCodes.init(kTagSlotsLog2, int32_t(sizeof(TagEntry)))) {
        for (uint32_t row = 0; row < sizeof kTags / sizeof kTags[0]; ++row) {
            const TagEntry entry{idOf(kTags[row].name), row};
            if (uint8_t* slot = m_tagCodes.insert(entry.id)) {
                std::memcpy(slot, &entry, sizeof entry);
                ++m_tagCodes.count;
            }
        }
    }
    if (tagConfig != nullptr) {
        putNames(&m_subscribedTags, tagConfig->subscribedTags, tagConfig->subscribedTagCount);
        putNames(&m_adTags, tagConfig->adTags, tagConfig->adTagCount);
    }
}

HLSTagParser::~HLSTagParser() {
    std::free(m_text);
    m_tagCodes.destroy();
    m_subscribedTags.freeStrings();
    m_subscribedTags.destroy();
    m_adTags.freeStrings();
    m_adTags.destroy();
    delete m_pending;
}

bool HLSTagParser::nextLine(std::string_view* line) {
    if (m_textLength == 0 || m_position >= m_textLength - 1) return false;
    const uint64_t end = m_textLength - 1;
    uint64_t stop = m_position;
    while (stop < end && m_text[stop] != '\n' && m_text[stop] != '\r') ++stop;
    *line = std::string_view(m_text + m_position, stop - m_position);
    while (stop < end && (m_text[stop] == '\n' || m_text[stop] == '\r')) m_text[stop++] = 0;
    m_position = stop;
    return true;
}

bool HLSTagParser::inTable(const IdHashTable& table, std::string_view name, uint32_t id) const {
    if (table.count == 0 || table.find(id) == nullptr) return false;
    return table.getString(text(name)) != nullptr;
}

HLSLineKind HLSTagParser::classifyLine(std::string_view line, bool* subscribed) const {
    *subscribed = false;
    if (line.starts_with("#EXTINF")) return kHLSExtInf;
    if (line.starts_with("format-")) return kHLSURI;
    const std::string_view name = line.substr(0, line.find(':'));
    const uint32_t id = idOf(name);
    if (id == 0) return kHLSUnknownTag;
    *subscribed = inTable(m_subscribedTags, name, id);
    if (inTable(m_adTags, name, id)) return kHLSCue;
    // Names are compared too, so a name that only shares an id never acts as a known tag.
    if (const uint8_t* slot = m_tagCodes.find(id)) {
        TagEntry entry;
        std::memcpy(&entry, slot, sizeof entry);
        if (name == kTags[entry.row].name) return kTags[entry.row].kind;
    }
    if (line.starts_with("#EXT")) return kHLSUnknownTag;
    if (line.starts_with("#")) return kHLSComment;
    return kHLSURI;
}

HLSSegment* HLSTagParser::newPendingSegment() const {
    auto* segment = new HLSSegment();
    segment->keepQuery = m_keepQuery;
    return segment;
}

int32_t HLSTagParser::parse(const kernel::UTF8String& base, bool master, int32_t renditionType) {
    std::string_view line;
    bool subscribed = false;
    if (!nextLine(&line) || classifyLine(line, &subscribed) != kHLSHeader) {
        m_listener->onParseError();
        return kStatusParseError;
    }
    delete m_pending;
    m_pending = newPendingSegment();
    m_sequence = 0;
    m_discontinuities = 0;
    m_mediaSequenceSeen = false;
    m_iframesOnly = false;
    m_initSection = nullptr;

    while (nextLine(&line)) {
        const HLSLineKind kind = classifyLine(line, &subscribed);
        if (subscribed) m_listener->onSubscribedTag(text(line));
        const int32_t status = act(kind, line, base, master, renditionType);
        if (status != kStatusSuccess) {
            delete m_pending;
            m_pending = nullptr;
            return status;
        }
    }
    delete m_pending;
    m_pending = nullptr;
    m_listener->onPlaylistEnd();
    return kStatusSuccess;
}

int32_t HLSTagParser::act(HLSLineKind kind, std::string_view line, const kernel::UTF8String& base, bool master,
                          int32_t renditionType) {
    switch (kind) {
    case kHLSURI: return onURILine(line);
    case kHLSStreamInf:
    case kHLSIFrameStreamInf: return master ? onStreamInf(line, base, kind == kHLSIFrameStreamInf) : kStatusSuccess;
    case kHLSExtInf:
        m_pending->duration = secondsToNanos(std::strtod(fieldAfterColon(line).c_str(), nullptr));
        if (m_pending->duration < 0) m_listener->onParseError();
        return kStatusSuccess;
    case kHLSEndList:
        m_listener->onEndList();
        if (!m_iframesOnly)
            if (HLSSegment* last = m_listener->lastSegment()) last->endsResource = true;
        return kStatusSuccess;
    case kHLSTargetDuration: {
        const double v = std::strtod(fieldAfterColon(line).c_str(), nullptr);
        if (v >= 0 && v * 1000 <= double(INT32_MAX))
            m_listener->onTargetDuration(int32_t(v * 1000));
        else
            m_listener->onParseError();
        return kStatusSuccess;
    }
    case kHLSMediaSequence:
        if (!m_mediaSequenceSeen) {
            m_mediaSequenceSeen = true;
            const unsigned long long v = std::strtoull(fieldAfterColon(line).c_str(), nullptr, 0);
            m_sequence = v > uint64_t(kMaxMediaSequence) ? kMaxMediaSequence : int64_t(v);
        }
        return kStatusSuccess;
    case kHLSDiscontinuity:
        if (m_discontinuities < INT32_MAX) ++m_discontinuities;
        m_pending->discontinuity = true;
        return kStatusSuccess;
    case kHLSCue: onCueTag(line); return kStatusSuccess;
    case kHLSIFramesOnly: m_iframesOnly = true; return kStatusSuccess;
    case kHLSVersion: (void)std::strtol(fieldAfterColon(line).c_str(), nullptr, 0); return kStatusSuccess;
    case kHLSMedia: onMedia(line, base); return kStatusSuccess;
    case kHLSByteRange: return onByteRange(line);
    case kHLSMarker: onMarker(line); return kStatusSuccess;
    case kHLSMap: return onMap(line);
    case kHLSProgramDateTime: {
        const size_t colon = line.find(':');
        int64_t seconds = 0;
        if (colon != std::string_view::npos) {
            const std::string_view field = line.substr(colon + 1);
            const kernel::Latin1String narrow = latin1FromUTF8(text(field.substr(0, field.find(','))));
            // A date that does not read leaves the segment undated.
            if (parseDateTime({narrow.c_str(), size_t(narrow.length())}, &seconds) == kStatusSuccess)
                m_pending->dateTime = seconds;
        }
        return kStatusSuccess;
    }
    case kHLSMediaTime:
        if (renditionType == kRenditionSubtitles) {
            const int64_t t = secondsToNanos(std::strtod(fieldAfterColon(line).c_str(), nullptr));
            if (t >= 0)
                m_listener->onMediaTime(t);
            else
                m_listener->onParseError();
        }
        return kStatusSuccess;
    case kHLSHeader:
    case kHLSPlaylistType:
    case kHLSComment:
    case kHLSUnknownTag: return kStatusSuccess;
    }
    return kStatusSuccess;
}

int32_t HLSTagParser::onURILine(std::string_view line) {
    HLSSegment* segment = m_pending;
    if (segment->duration < 1) m_listener->onParseError();
    segment->uri = text(line);
    segment->sequence = m_sequence;
    segment->discontinuitySequence = m_discontinuities;
    segment->initSection = m_initSection;
    if (HLSSegment* last = m_listener->lastSegment()) {
        const bool sameURI = kernel::UTF8String::compare(last->uri, segment->uri) == 0;
        if (!sameURI && !(m_iframesOnly && last->byteLength != kNoTime)) last->endsResource = true;
    }
    m_pending = nullptr;
    const int32_t status = m_listener->onSegment(segment);
    if (status != kStatusSuccess) {
        m_listener->onParseError();
        return status;
    }
    if (m_prerollPending) {
        m_prerollStart = segment->start;
        m_prerollPending = false;
    }
    if (m_sequence < INT64_MAX) ++m_sequence;
    m_pending = newPendingSegment();
    return kStatusSuccess;
}

int32_t HLSTagParser::onStreamInf(std::string_view line, const kernel::UTF8String& base, bool iframe) {
    HLSVariant variant;
    if (!iframe) {
        variant.audioGroup = getAttribute(line, "AUDIO");
        variant.subtitleGroup = getAttribute(line, "SUBTITLES");
    }
    variant.videoGroup = getAttribute(line, "VIDEO");
    variant.programId = getAttribute(line, "PROGRAM-ID");
    kernel::UTF8String uri;
    if (iframe) {
        uri = getAttribute(line, "URI");
        if (uri.length() == 0) return kStatusParseError;
    }
    const long bandwidth = std::strtol(getAttribute(line, "BANDWIDTH").c_str(), nullptr, 10);
    variant.bandwidth = bandwidth > INT32_MAX ? INT32_MAX : bandwidth < INT32_MIN ? INT32_MIN : int32_t(bandwidth);
    variant.codecs = getAttribute(line, "CODECS");
    const kernel::UTF8String resolution = getAttribute(line, "RESOLUTION");
    if (resolution.length() != 0 && parseResolution(resolution, &variant.width, &variant.height) != kStatusSuccess)
        return kStatusParseError;
    if (!iframe) {
        // The next line, whatever it holds, is the variant's URI.
        std::string_view next;
        if (nextLine(&next)) uri = text(next);
    }
    variant.uri = resolvePlaylistURL(uri, base, m_keepQuery);
    if (iframe)
        (void)m_listener->onIFrameVariant(variant);
    else
        (void)m_listener->onVariant(variant);
    return kStatusSuccess;
}

void HLSTagParser::onMedia(std::string_view line, const kernel::UTF8String& base) {
    HLSMediaGroup group;
    group.type = getAttribute(line, "TYPE");
    group.name = getAttribute(line, "NAME");
    group.language = getAttribute(line, "LANGUAGE");
    const kernel::UTF8String uri = getAttribute(line, "URI");
    if (uri.length() != 0) group.uri = resolvePlaylistURL(uri, base, m_keepQuery);
    group.isDefault = yes(getAttribute(line, "DEFAULT"));
    group.autoSelect = yes(getAttribute(line, "AUTOSELECT"));
    group.forced = yes(getAttribute(line, "FORCED"));
    group.groupId = getAttribute(line, "GROUP-ID");
    (void)m_listener->onMediaGroup(group);
}

int32_t HLSTagParser::onByteRange(std::string_view line) {
    const size_t colon = line.find(':');
    // The length is required: a tag without a value is as malformed as one without digits.
    if (colon == std::string_view::npos) return kStatusParseError;
    int64_t length = 0;
    int64_t offset = 0;
    if (parseByteRange(line.substr(colon + 1), m_nextOffset, &length, &offset) != kStatusSuccess)
        return kStatusParseError;
    m_pending->byteLength = length;
    m_pending->byteOffset = offset;
    m_nextOffset = offset + length;
    if (m_iframesOnly && m_initSection == nullptr) {
        m_pending->headerOffset = 0;
        m_pending->headerLength = kIFrameHeaderLength;
    }
    return kStatusSuccess;
}

void HLSTagParser::fillAttributes(AttributeTable* table, std::string_view line, bool* prerollMarker) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name;
    std::string_view value;
    for (int64_t p = int64_t(colon); p >= 0;) {
        p = nextAttribute(line, p, &name, &value);
        if (p < 0) break;
        if (value.size() > 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (prerollMarker != nullptr && name == "TYPE" && value == "PrerollPodBegin") *prerollMarker = true;
        (void)table->put(text(name), text(value));
    }
}

void HLSTagParser::onCueTag(std::string_view line) {
    AttributeTable* table = AttributeTable::create();
    if (table == nullptr) return;
    (void)table->put(kernel::UTF8String::fromCString("_tagName"), text(line.substr(0, line.find(':'))));
    fillAttributes(table, line, nullptr);
    if (table->count() != 0)
        (void)m_listener->onCue(table);
    else
        table->release();
}

void HLSTagParser::onMarker(std::string_view line) {
    AttributeTable* table = AttributeTable::create();
    if (table == nullptr) return;
    bool preroll = false;
    fillAttributes(table, line, &preroll);
    if (preroll) m_prerollPending = true;
    if (table->count() == 0 || !m_pending->markers.append(table)) table->release();
}

int32_t HLSTagParser::onMap(std::string_view line) {
    auto* section = new HLSInitSection();
    section->uri = getAttribute(line, "URI");
    const kernel::UTF8String range = getAttribute(line, "BYTERANGE");
    if (range.length() != 0) {
        if (parseByteRange({range.c_str(), size_t(range.length())}, m_nextOffset, &section->length, &section->offset) !=
            kStatusSuccess) {
            delete section;
            return kStatusParseError;
        }
    }
    m_initSection = section;
    return m_listener->onInitSection(section);
}

}  // namespace mediasdk
