// Reading SegmentBase, SegmentList and SegmentTemplate elements with their children.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mediasdk/manifest/ManifestURL.h"
#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/dash/DASHSegmentInfo.h"
#include "mediasdk/manifest/dash/DASHTime.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"

namespace mediasdk {

namespace {
const uint8_t kNoReferences[] = {0};
// r = -1 repeats until the end of the period.
constexpr int32_t kRepeatToEnd = 2147483646;

enum SegmentKind { kBase, kList, kTemplate };

bool is(const XmlToken& t, const char* name) {
    return t.kind == kXmlElement && std::strlen(name) == t.nameLength && std::memcmp(t.name, name, t.nameLength) == 0;
}

int64_t integer(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    return v;
}

bool boolean(const char* text) {
    if (std::strcmp(text, "true") == 0) return true;
    if (std::strcmp(text, "false") == 0) return false;
    return integer(text) != 0;
}

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// The SegmentBase attributes; 12 for a stated timescale of 0, by which times would be divided.
int32_t readBase(const XmlToken& t, DASHSegmentBase* b, const DASHSegmentBase* parent) {
    if (const char* v = t.attribute("timescale")) {
        const int64_t ts = integer(v);
        if (ts <= 0 || ts > UINT32_MAX) return kStatusParseError;
        b->timescale = uint32_t(ts);
    } else if (parent != nullptr) {
        b->timescale = parent->timescale;
    }
    if (t.attribute("presentationTimeOffset") != nullptr) b->presentationTimeOffset = 0;
    if (const char* v = t.attribute("indexRange"))
        b->indexRange = kernel::UTF8String::fromCString(v);
    else if (parent != nullptr)
        b->indexRange = parent->indexRange;
    if (const char* v = t.attribute("indexRangeExact"))
        b->indexRangeExact = boolean(v);
    else if (parent != nullptr)
        b->indexRangeExact = parent->indexRangeExact;
    return kStatusSuccess;
}

// duration and startNumber, then the SegmentBase attributes; 12 for a stated duration of 0.
int32_t readMultiple(const XmlToken& t, DASHMultipleSegmentBase* m, const DASHMultipleSegmentBase* parent) {
    if (const char* v = t.attribute("duration")) {
        m->duration = integer(v);
        if (m->duration <= 0) return kStatusParseError;
    } else if (parent != nullptr) {
        m->duration = parent->duration;
    }
    if (const char* v = t.attribute("startNumber"))
        m->startNumber = clamp32(integer(v));
    else if (parent != nullptr)
        m->startNumber = parent->startNumber;
    if (parent != nullptr && parent->startNumber != 0) m->startNumber = parent->startNumber;
    return readBase(t, m, parent);
}

std::unique_ptr<DASHURL> readURL(const XmlToken& t) {
    auto url = std::make_unique<DASHURL>();
    if (const char* v = t.attribute("sourceURL"))
        url->sourceURL = std::make_unique<kernel::UTF8String>(kernel::UTF8String::fromCString(v));
    if (const char* v = t.attribute("range")) url->hasRange = parseByteRange(v, &url->rangeStart, &url->rangeLength);
    return url;
}

int32_t setURL(std::unique_ptr<DASHURL>* slot, const XmlToken& t) {
    if (*slot != nullptr) return kStatusParseError;
    *slot = readURL(t);
    return kStatusSuccess;
}

// Skips to the end tag of a non-empty element.
int32_t skipTo(MPDXmlTokenizer* tokenizer, XmlToken* token, const char* endTag) {
    for (;;) {
        if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
        if (is(*token, endTag)) return kStatusSuccess;
    }
}

int32_t readTimeline(MPDXmlTokenizer* tokenizer, XmlToken* token, DASHSegmentTimeline* timeline) {
    if (token->selfClosing) return kStatusSuccess;
    __int128 next = 0;
    for (;;) {
        if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
        if (is(*token, "/SegmentTimeline")) return kStatusSuccess;
        if (!is(*token, "S")) continue;
        DASHTimelineEntry e;
        const char* d = token->attribute("d");
        if (d == nullptr) return kStatusParseError;
        e.d = integer(d);
        // A segment of no or negative length would move the times back: the timeline is refused.
        if (e.d <= 0) return kStatusParseError;
        // Every entry keeps its start: an explicit one may leave a gap after the entry before it
        // (one earlier than that entry's end is taken as that end).
        e.t = dashSaturate(next);
        if (const char* t = token->attribute("t")) e.t = std::max(integer(t), e.t);
        if (const char* r = token->attribute("r")) {
            const int64_t v = integer(r);
            e.r = v == -1 ? kRepeatToEnd : clamp32(v < 0 ? 0 : v);
        }
        next = __int128(e.t) + (__int128(e.r) + 1) * e.d;
        // The whole window is refused rather than cut.
        if (!timeline->entries.append(e)) return kStatusParseError;
        if (!token->selfClosing && skipTo(tokenizer, token, "/S") != kStatusSuccess) return kStatusParseError;
    }
}

int32_t readSegmentURL(MPDXmlTokenizer* tokenizer, XmlToken* token, DASHSegmentList* list) {
    auto* s = new DASHSegmentURL();
    if (!list->segmentURLs.append(s)) {
        delete s;
        return kStatusParseError;
    }
    if (const char* v = token->attribute("media"))
        s->media = std::make_unique<kernel::UTF8String>(kernel::UTF8String::fromCString(v));
    if (const char* v = token->attribute("mediaRange"))
        s->hasMediaRange = parseByteRange(v, &s->mediaRangeStart, &s->mediaRangeLength);
    if (const char* v = token->attribute("index"))
        s->index = std::make_unique<kernel::UTF8String>(kernel::UTF8String::fromCString(v));
    if (const char* v = token->attribute("indexRange"))
        s->hasIndexRange = parseByteRange(v, &s->indexRangeStart, &s->indexRangeLength);
    return token->selfClosing ? kStatusSuccess : skipTo(tokenizer, token, "/SegmentURL");
}

int32_t parseSegment(const DASHLoadContext& context, SegmentKind kind, DASHSegmentBase* record,
                     const DASHSegmentBase* parent, MPDXmlTokenizer* tokenizer, XmlToken* token);

// Fetches base + href and reads its SegmentList into the same record.
int32_t loadRemoteList(const DASHLoadContext& context, DASHSegmentList* list, const DASHSegmentBase* parent) {
    // Resolved, not appended: an absolute href, or one beside the MPD, must name what it says.
    const kernel::UTF8String request = resolvePlaylistURL(list->href, context.base, true);
    FetchResult fetched;
    const int32_t status =
        context.loader != nullptr ? context.loader->fetchWhole(request, true, &fetched) : kStatusFileNotFound;
    if (status != kStatusSuccess) return status;
    list->href = kernel::UTF8String();
    MPDXmlTokenizer remote;
    remote.collapseWhitespace = true;
    remote.open(reinterpret_cast<const char*>(fetched.data.data()), false, true, true, int32_t(fetched.data.size()));
    XmlToken token;
    if (remote.next(&token, kNoReferences) != 0 || !is(token, "SegmentList")) return kStatusSuccess;
    DASHLoadContext local = context;
    ++local.remoteDepth;
    return parseSegment(local, kList, list, parent, &remote, &token);
}

int32_t parseSegment(const DASHLoadContext& context, SegmentKind kind, DASHSegmentBase* record,
                     const DASHSegmentBase* parent, MPDXmlTokenizer* tokenizer, XmlToken* token) {
    auto* multiple = kind == kBase ? nullptr : static_cast<DASHMultipleSegmentBase*>(record);
    int32_t status = multiple != nullptr
                         ? readMultiple(*token, multiple, static_cast<const DASHMultipleSegmentBase*>(parent))
                         : readBase(*token, record, parent);
    if (status != kStatusSuccess) return status;
    if (kind == kTemplate) {
        auto* t = static_cast<DASHSegmentTemplate*>(record);
        const auto text = [&](const char* name) {
            const char* v = token->attribute(name);
            return v != nullptr ? kernel::UTF8String::fromCString(v) : kernel::UTF8String();
        };
        t->media = text("media");
        t->initializationTemplate = text("initialization");
        t->indexTemplate = text("index");
        t->bitstreamSwitchingTemplate = text("bitstreamSwitching");
    }
    auto* list = kind == kList ? static_cast<DASHSegmentList*>(record) : nullptr;
    if (list != nullptr)
        if (const char* v = token->attribute("xlink:href")) list->href = kernel::UTF8String::fromCString(v);
    const char* endTag = kind == kBase ? "/SegmentBase" : kind == kList ? "/SegmentList" : "/SegmentTemplate";
    if (!token->selfClosing) {
        for (;;) {
            if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
            if (token->kind != kXmlElement) continue;
            if (is(*token, endTag)) break;
            if (is(*token, "Initialization")) {
                status = setURL(&record->initialization, *token);
            } else if (is(*token, "RepresentationIndex")) {
                status = setURL(&record->representationIndex, *token);
            } else if (multiple != nullptr && is(*token, "BitstreamSwitching")) {
                status = setURL(&multiple->bitstreamSwitching, *token);
            } else if (multiple != nullptr && is(*token, "SegmentTimeline")) {
                if (multiple->timeline != nullptr) return kStatusParseError;
                multiple->timeline = std::make_unique<DASHSegmentTimeline>();
                status = readTimeline(tokenizer, token, multiple->timeline.get());
            } else if (list != nullptr && is(*token, "SegmentURL")) {
                status = readSegmentURL(tokenizer, token, list);
            }
            if (status != kStatusSuccess) return status;
        }
    }
    // A remote list that names another remote list is not followed further.
    if (list != nullptr && list->href.length() != 0 && context.remoteDepth == 0)
        return loadRemoteList(context, list, parent);
    return kStatusSuccess;
}
}  // namespace

int32_t DASHSegmentInfo::parseElement(const DASHLoadContext& context, const DASHSegmentInfo* parent,
                                      MPDXmlTokenizer* tokenizer, XmlToken* token) {
    if (is(*token, "SegmentBase")) {
        auto record = std::make_unique<DASHSegmentBase>();
        const int32_t status = parseSegment(context, kBase, record.get(),
                                            parent != nullptr ? parent->segmentBase.get() : nullptr, tokenizer, token);
        segmentBase = std::move(record);
        return status;
    }
    if (is(*token, "SegmentTemplate")) {
        auto record = std::make_unique<DASHSegmentTemplate>();
        const int32_t status =
            parseSegment(context, kTemplate, record.get(), parent != nullptr ? parent->segmentTemplate.get() : nullptr,
                         tokenizer, token);
        segmentTemplate = std::move(record);
        return status;
    }
    if (is(*token, "SegmentList")) {
        auto* record = new DASHSegmentList();
        if (!segmentLists.append(record)) {
            delete record;
            return kStatusParseError;
        }
        const DASHSegmentList* parentList = parent != nullptr && parent->segmentLists.count() != 0
                                                ? parent->segmentLists[parent->segmentLists.count() - 1]
                                                : nullptr;
        return parseSegment(context, kList, record, parentList, tokenizer, token);
    }
    return kStatusSuccess;
}

}  // namespace mediasdk
