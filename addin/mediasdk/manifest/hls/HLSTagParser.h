#pragma once

#include <cstdint>
#include <string_view>

#include "mediasdk/engine/IdHashTable.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

class AttributeTable;
class HLSPlaylistListener;
class HLSSegment;
class MediaEngine;
struct HLSInitSection;
struct SubscribedTagConfig;

// The kinds of playlist lines.
enum HLSLineKind : int32_t {
    kHLSHeader,
    kHLSStreamInf,
    kHLSIFrameStreamInf,
    kHLSExtInf,
    kHLSEndList,
    kHLSTargetDuration,
    kHLSMediaSequence,
    kHLSDiscontinuity,
    kHLSCue,
    kHLSIFramesOnly,
    kHLSVersion,
    kHLSMedia,
    kHLSByteRange,
    kHLSMarker,
    kHLSMap,
    kHLSPlaylistType,
    kHLSProgramDateTime,
    kHLSMediaTime,
    kHLSURI,
    kHLSComment,
    kHLSUnknownTag,
};

// Rendition types of a parse: 0 for a profile's playlist.
enum HLSRenditionType : int32_t {
    kRenditionNone = 0,
    kRenditionAudio = 1,
    kRenditionSubtitles = 2,
    kRenditionVideo = 3
};

// Reads one HLS playlist line by line and reports its tags, in order, to a listener. One parser
// serves one text: build it, parse once, destroy it.
class HLSTagParser {
public:
    HLSTagParser(MediaEngine* engine, HLSPlaylistListener* listener, const uint8_t* text, uint64_t length,
                 const SubscribedTagConfig* tagConfig, bool keepQuery);
    ~HLSTagParser();
    HLSTagParser(const HLSTagParser&) = delete;
    HLSTagParser& operator=(const HLSTagParser&) = delete;

    // base resolves the URIs of variants and renditions; master enables the stream tags.
    int32_t parse(const kernel::UTF8String& base, bool master, int32_t renditionType);
    int64_t prerollStart() const { return m_prerollStart; }

    // The value of the attribute named exactly `name` in an attribute-list line (empty when
    // absent); the first match wins and quoted values keep their commas.
    static kernel::UTF8String getAttribute(std::string_view line, const char* name);
    // From the separator at p: the next name=value pair; the position of the next separator, or
    // -1 when the list ends (no '=', or an empty value). Values keep their quotes.
    static int64_t nextAttribute(std::string_view line, int64_t p, std::string_view* name, std::string_view* value);
    // "640x360"; 12 without an 'x' or without digits on either side.
    static int32_t parseResolution(const kernel::UTF8String& value, int32_t* width, int32_t* height);
    // An ISO 8601 date-time as seconds since the epoch, read as UTC with its offset applied.
    static int32_t parseDateTime(std::string_view text, int64_t* seconds);
    // The length[@offset] of a byte range; without '@' the offset is `defaultOffset`. 12 without
    // digits where they are required or for a range past the largest offset.
    static int32_t parseByteRange(std::string_view text, int64_t defaultOffset, int64_t* length, int64_t* offset);

    HLSLineKind classifyLine(std::string_view line, bool* subscribed) const;

private:
    bool nextLine(std::string_view* line);
    HLSSegment* newPendingSegment() const;
    int32_t act(HLSLineKind kind, std::string_view line, const kernel::UTF8String& base, bool master,
                int32_t renditionType);
    int32_t onURILine(std::string_view line);
    int32_t onStreamInf(std::string_view line, const kernel::UTF8String& base, bool iframe);
    void onMedia(std::string_view line, const kernel::UTF8String& base);
    int32_t onByteRange(std::string_view line);
    void onMarker(std::string_view line);
    void onCueTag(std::string_view line);
    int32_t onMap(std::string_view line);
    bool inTable(const IdHashTable& table, std::string_view name, uint32_t id) const;
    // Reads attribute pairs after the first ':' into the table.
    static void fillAttributes(AttributeTable* table, std::string_view line, bool* prerollMarker);

    HLSPlaylistListener* m_listener;
    MediaEngine* m_engine;
    const SubscribedTagConfig* m_tagConfig;
    bool m_keepQuery;
    int64_t m_prerollStart = -1;
    bool m_prerollPending = false;
    IdHashTable m_tagCodes;
    IdHashTable m_subscribedTags;
    IdHashTable m_adTags;
    char* m_text = nullptr;
    uint64_t m_textLength = 0;
    uint64_t m_position = 0;
    int64_t m_nextOffset = 0;

    // State of one parse.
    HLSSegment* m_pending = nullptr;
    int64_t m_sequence = 0;
    int32_t m_discontinuities = 0;
    bool m_mediaSequenceSeen = false;
    bool m_iframesOnly = false;
    const HLSInitSection* m_initSection = nullptr;
};

}  // namespace mediasdk
