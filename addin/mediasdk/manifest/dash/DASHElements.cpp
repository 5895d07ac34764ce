// Period, AdaptationSet, Representation, ContentComponent, CueInfo and BaseURL elements.
#include "mediasdk/manifest/dash/DASHElements.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/ManifestURL.h"
#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/dash/DASHPeriod.h"
#include "mediasdk/manifest/dash/DASHTimeText.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"

namespace mediasdk {

namespace {
const uint8_t kNoReferences[] = {0};
// Adaptation sets without a group are numbered from here, process-wide.
std::atomic<int32_t> g_nextGroup{1000};

using Text = kernel::UTF8String;

bool is(const XmlToken& t, const char* name) {
    return t.kind == kXmlElement && std::strlen(name) == t.nameLength && std::memcmp(t.name, name, t.nameLength) == 0;
}
Text decimal(uint32_t n) {
    kernel::StringBuilder b;
    b.appendUInt(n);
    Text out;
    b.toString(&out);
    return out;
}
int64_t integer(const char* v) { return std::strtoll(v, nullptr, 10); }
int32_t int32Of(const char* v) {
    const int64_t x = integer(v);
    return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : int32_t(x);
}
bool boolean(const char* v) {
    if (std::strcmp(v, "true") == 0) return true;
    if (std::strcmp(v, "false") == 0) return false;
    return integer(v) != 0;
}
// "x:y" (y 1 without ':'); 0 when y is 0.
float ratio(const char* v) {
    double x = 0;
    double y = 0;
    const char* p = v;
    for (; *p != 0 && *p != ':'; ++p) x = x * 10 + (*p - '0');
    if (*p == ':')
        for (++p; *p != 0; ++p) y = y * 10 + (*p - '0');
    else
        y = 1;
    return y == 0 ? 0.0f : float(x / y);
}
// A number or a ratio n/d.
float rate(const char* v) {
    char* end = nullptr;
    const double n = std::strtod(v, &end);
    if (end != nullptr && *end == '/') {
        const double d = std::strtod(end + 1, nullptr);
        return d == 0 ? 0.0f : float(n / d);
    }
    return float(n);
}

void text(const XmlToken& t, const char* name, Text* out, const Text* parent) {
    if (const char* v = t.attribute(name))
        *out = Text::fromCString(v);
    else if (parent != nullptr)
        *out = *parent;
}
template <typename T, typename Read>
void number(const XmlToken& t, const char* name, T* out, const T* parent, Read read) {
    if (const char* v = t.attribute(name))
        *out = T(read(v));
    else if (parent != nullptr)
        *out = *parent;
}

void deleteTexts(StringList& list) {
    for (uint32_t i = 0; i < list.count(); ++i) delete list[i];
    list.clear();
}
void copyTexts(StringList& to, const StringList& from) {
    for (uint32_t i = 0; i < from.count(); ++i) {
        auto* s = new Text(*from[i]);
        if (!to.append(s)) delete s;
    }
}

// BaseURL: its text, then its end tag.
// Fetches base + href; when the document starts with the element, `reparse` reads it.
int32_t loadRemote(const DASHParseContext& context, const Text& base, Text* href, const char* element,
                   const std::function<int32_t(MPDXmlTokenizer*, XmlToken*)>& reparse) {
    // Resolved, not appended: an absolute href, or one beside the MPD, must name what it says.
    const Text request = resolvePlaylistURL(*href, base, context.keepQuery);
    FetchResult fetched;
    const int32_t status =
        context.loader != nullptr ? context.loader->fetchWhole(request, true, &fetched) : kStatusFileNotFound;
    if (status != kStatusSuccess) return status;
    *href = Text();
    MPDXmlTokenizer remote;
    remote.collapseWhitespace = true;
    remote.open(reinterpret_cast<const char*>(fetched.data.data()), false, true, true, int32_t(fetched.data.size()));
    XmlToken token;
    if (remote.next(&token, kNoReferences) != 0 || !is(token, element)) return kStatusSuccess;
    return reparse(&remote, &token);
}

}  // namespace

int32_t DASHCueInfo::parse(kernel::Array<HLSCue>* cues, MPDXmlTokenizer* tokenizer, XmlToken* token) {
    AttributeTable* table = AttributeTable::create();
    if (table == nullptr) return kStatusParseError;
    (void)table->put(Text::fromCString("_tagName"), Text::fromCString("#EXT-X-CUE"));
    const struct {
        const char* attribute;
        const char* key;
    } fields[] = {{"duration", "DURATION"}, {"id", "ID"}, {"time", "TIME"}, {"type", "TYPE"}};
    for (const auto& f : fields) {
        const char* v = token->attribute(f.attribute);
        if (v == nullptr) {
            table->release();
            return kStatusParseError;
        }
        (void)table->put(Text::fromCString(f.key), Text::fromCString(v));
    }
    if (!cues->append(HLSCue{table, 0, -1})) table->release();
    if (token->selfClosing) return kStatusSuccess;
    for (;;) {
        if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
        if (is(*token, "/cue") || is(*token, "/CueInfo")) return kStatusSuccess;
    }
}
int32_t readBaseURL(MPDXmlTokenizer* tokenizer, XmlToken* token, StringList* urls) {
    if (token->selfClosing) return kStatusSuccess;
    if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
    if (token->kind == kXmlElement) return kStatusSuccess;  // an empty BaseURL names nothing
    auto* url = new Text(token->nameLength, token->name);
    if (!urls->append(url)) delete url;
    if (tokenizer->next(token, kNoReferences) != 0 || token->kind != kXmlElement) return kStatusParseError;
    return kStatusSuccess;
}

void DASHCommonAttributes::parse(const DASHCommonAttributes* p, const XmlToken& t) {
    text(t, "profiles", &profiles, p ? &p->profiles : nullptr);
    text(t, "audioSamplingRate", &audioSamplingRate, p ? &p->audioSamplingRate : nullptr);
    text(t, "mimeType", &mimeType, p ? &p->mimeType : nullptr);
    text(t, "segmentProfiles", &segmentProfiles, p ? &p->segmentProfiles : nullptr);
    text(t, "codecs", &codecs, p ? &p->codecs : nullptr);
    text(t, "scanType", &scanType, p ? &p->scanType : nullptr);
    number(t, "width", &width, p ? &p->width : nullptr, int32Of);
    number(t, "height", &height, p ? &p->height : nullptr, int32Of);
    number(t, "startWithSAP", &startWithSAP, p ? &p->startWithSAP : nullptr, int32Of);
    if (const char* v = t.attribute("sar"))
        sar = ratio(v);
    else if (p != nullptr)
        sar = p->sar;
    else
        sar = height != 0 ? float(width) / float(height) : 0.0f;
    number(t, "frameRate", &frameRate, p ? &p->frameRate : nullptr, rate);
    number(t, "maximumSAPPeriod", &maximumSAPPeriod, p ? &p->maximumSAPPeriod : nullptr,
           [](const char* v) { return std::strtod(v, nullptr); });
    number(t, "maxPlayoutRate", &maxPlayoutRate, p ? &p->maxPlayoutRate : nullptr,
           [](const char* v) { return std::strtod(v, nullptr); });
    number(t, "codingDependency", &codingDependency, p ? &p->codingDependency : nullptr, boolean);
}

int32_t DASHContentComponent::parse(MPDXmlTokenizer* tokenizer, XmlToken* token) {
    if (const char* v = token->attribute("id")) id = int32Of(v);
    text(*token, "lang", &lang, nullptr);
    text(*token, "contentType", &contentType, nullptr);
    if (const char* v = token->attribute("par")) par = ratio(v);
    kind = contentType.compareCString("video") == 0   ? 3
           : contentType.compareCString("audio") == 0 ? 1
           : contentType.compareCString("text") == 0  ? 2
                                                      : 0;
    if (token->selfClosing) return kStatusSuccess;
    for (;;) {
        if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
        if (is(*token, "/ContentComponent")) return kStatusSuccess;
    }
}

DASHRepresentation::DASHRepresentation(const DASHRepresentation& o, DASHAdaptationSet* newOwner)
    : common(o.common), segmentInfo(o.segmentInfo), id(o.id), qualityRanking(o.qualityRanking),
      dependencyId(o.dependencyId), mediaStreamStructureId(o.mediaStreamStructureId), href(o.href),
      bandwidth(o.bandwidth), owner(newOwner) {
    copyTexts(baseURLs, o.baseURLs);
}

DASHRepresentation::~DASHRepresentation() { deleteTexts(baseURLs); }

int32_t DASHRepresentation::parse(const DASHParseContext& context, DASHAdaptationSet* set, MPDXmlTokenizer* tokenizer,
                                  XmlToken* token, uint32_t position) {
    owner = set;
    common.parse(&set->common, *token);
    if (const char* v = token->attribute("bandwidth")) {
        const int64_t b = integer(v);
        bandwidth = b < 0 ? 0 : b > UINT32_MAX ? UINT32_MAX : uint32_t(b);
    }
    if (const char* v = token->attribute("id")) {
        id = Text::fromCString(v);
    } else {
        id = decimal(position);
    }
    if (const char* v = token->attribute("qualityRanking")) qualityRanking = int32Of(v);
    text(*token, "dependencyId", &dependencyId, nullptr);
    text(*token, "mediaStreamStructureId", &mediaStreamStructureId, nullptr);
    text(*token, "xlink:href", &href, nullptr);
    const DASHLoadContext load{context.loader, set->period->remoteBase(context)};
    if (!token->selfClosing) {
        for (;;) {
            if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
            if (token->kind != kXmlElement) continue;
            if (is(*token, "/Representation")) break;
            int32_t status = kStatusSuccess;
            if (is(*token, "BaseURL")) {
                status = readBaseURL(tokenizer, token, &baseURLs);
            } else if (is(*token, "SubRepresentation") || is(*token, "/SubRepresentation")) {
                continue;
            } else if (is(*token, "CueInfo")) {
                if (token->selfClosing) continue;
                for (;;) {
                    if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
                    if (is(*token, "/CueInfo")) break;
                    if (is(*token, "cue") &&
                        (status = DASHCueInfo::parse(&set->period->cues, tokenizer, token)) != kStatusSuccess)
                        return status;
                    if (is(*token, "/CueInfo")) break;
                }
            } else {
                status = segmentInfo.parseElement(load, &set->segmentInfo, tokenizer, token);
            }
            if (status != kStatusSuccess) return status;
        }
    }
    segmentInfo.inheritFrom(set->segmentInfo);
    if (href.length() == 0) return kStatusSuccess;
    return loadRemote(context, load.base, &href, "Representation",
                      [&](MPDXmlTokenizer* remote, XmlToken* t) { return parse(context, set, remote, t, position); });
}

DASHAdaptationSet::DASHAdaptationSet(const DASHAdaptationSet& o, DASHPeriod* newPeriod)
    : common(o.common), segmentInfo(o.segmentInfo), mediaKinds(o.mediaKinds), period(newPeriod), href(o.href), id(o.id),
      group(o.group), lang(o.lang), name(o.name), bitstreamSwitching(o.bitstreamSwitching),
      segmentAlignment(o.segmentAlignment), subsegmentAlignment(o.subsegmentAlignment), contentType(o.contentType),
      par(o.par), minBandwidth(o.minBandwidth), maxBandwidth(o.maxBandwidth), minWidth(o.minWidth),
      maxWidth(o.maxWidth), minHeight(o.minHeight), maxHeight(o.maxHeight), minFrameRate(o.minFrameRate),
      maxFrameRate(o.maxFrameRate), trickMode(o.trickMode) {
    copyTexts(baseURLs, o.baseURLs);
    for (uint32_t i = 0; i < o.representations.count(); ++i) {
        auto* r = new DASHRepresentation(*o.representations[i], this);
        if (!representations.append(r)) {
            delete r;
            continue;
        }
        if (o.representations[i] == o.currentRepresentation) currentRepresentation = r;
    }
    for (uint32_t i = 0; i < o.contentComponents.count(); ++i) {
        auto* c = new DASHContentComponent(*o.contentComponents[i]);
        if (!contentComponents.append(c)) delete c;
    }
}

DASHAdaptationSet::~DASHAdaptationSet() {
    deleteTexts(baseURLs);
    for (uint32_t i = 0; i < representations.count(); ++i) delete representations[i];
    for (uint32_t i = 0; i < contentComponents.count(); ++i) delete contentComponents[i];
}

int32_t DASHAdaptationSet::parse(const DASHParseContext& context, DASHPeriod* owner, MPDXmlTokenizer* tokenizer,
                                 XmlToken* token, uint32_t position) {
    period = owner;
    common.parse(nullptr, *token);
    id = token->attribute("id") != nullptr ? int32Of(token->attribute("id")) : int32_t(position);
    group = token->attribute("group") != nullptr ? int32Of(token->attribute("group")) : g_nextGroup.fetch_add(1);
    text(*token, "lang", &lang, nullptr);
    text(*token, "contentType", &contentType, nullptr);
    if (const char* v = token->attribute("par")) par = ratio(v);
    const struct {
        const char* name;
        int32_t* field;
    } limits[] = {{"minBandwidth", &minBandwidth}, {"maxBandwidth", &maxBandwidth}, {"minWidth", &minWidth},
                  {"maxWidth", &maxWidth},         {"minHeight", &minHeight},       {"maxHeight", &maxHeight}};
    for (const auto& l : limits)
        if (const char* v = token->attribute(l.name)) *l.field = int32Of(v);
    if (const char* v = token->attribute("minFrameRate")) minFrameRate = rate(v);
    if (const char* v = token->attribute("maxFrameRate")) maxFrameRate = rate(v);
    if (const char* v = token->attribute("segmentAlignment")) segmentAlignment = boolean(v);
    if (const char* v = token->attribute("subsegmentAlignment")) subsegmentAlignment = boolean(v);
    bitstreamSwitching = token->attribute("bitstreamSwitching") != nullptr
                             ? boolean(token->attribute("bitstreamSwitching"))
                             : period->bitstreamSwitching;
    text(*token, "xlink:href", &href, nullptr);
    const DASHLoadContext load{context.loader, period->remoteBase(context)};
    if (!token->selfClosing) {
        for (;;) {
            if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
            if (token->kind != kXmlElement) continue;
            if (is(*token, "/AdaptationSet")) break;
            int32_t status = kStatusSuccess;
            if (is(*token, "Role")) {
                if (const char* v = token->attribute("value")) name = Text::fromCString(v);
            } else if (is(*token, "Rating") || is(*token, "ViewPoint")) {
                continue;
            } else if (is(*token, "ContentComponent")) {
                auto* c = new DASHContentComponent();
                if (!contentComponents.append(c)) {
                    delete c;
                    return kStatusParseError;
                }
                status = c->parse(tokenizer, token);
            } else if (is(*token, "BaseURL")) {
                status = readBaseURL(tokenizer, token, &baseURLs);
            } else if (is(*token, "Representation")) {
                auto* r = new DASHRepresentation();
                if (!representations.append(r)) {
                    delete r;
                    return kStatusParseError;
                }
                status = r->parse(context, this, tokenizer, token, representations.count());
            } else if (is(*token, "EssentialProperty")) {
                const char* scheme = token->attribute("schemeIdUri");
                const char* value = token->attribute("value");
                if (scheme != nullptr && value != nullptr && std::strcmp(scheme, kTrickModeScheme) == 0 &&
                    std::strcmp(value, "1") == 0)
                    trickMode = true;
            } else {
                status = segmentInfo.parseElement(load, &period->segmentInfo, tokenizer, token);
            }
            if (status != kStatusSuccess) return status;
        }
    }
    if (href.length() != 0) {
        const int32_t status =
            loadRemote(context, load.base, &href, "AdaptationSet", [&](MPDXmlTokenizer* remote, XmlToken* t) {
                return parse(context, owner, remote, t, position);
            });
        if (status != kStatusSuccess) return status;
    }
    if (representations.count() == 0) return kStatusParseError;
    finishKinds();
    return kStatusSuccess;
}

void DASHAdaptationSet::finishKinds() {
    if (contentComponents.count() == 0) {
        if (contentType.length() == 0) {
            const Text& mime = common.mimeType.length() != 0 ? common.mimeType : representations[0]->common.mimeType;
            contentType = mime.compareCString("video/mp4") == 0   ? Text::fromCString("video")
                          : mime.compareCString("audio/mp4") == 0 ? Text::fromCString("audio")
                          : mime.compareCString("text/vtt") == 0  ? Text::fromCString("text")
                                                                  : Text();
        }
        auto* c = new DASHContentComponent();
        c->lang = lang;
        c->contentType = contentType;
        c->par = par;
        c->kind = contentType.compareCString("video") == 0   ? 3
                  : contentType.compareCString("audio") == 0 ? 1
                  : contentType.compareCString("text") == 0  ? 2
                                                             : 0;
        if (!contentComponents.append(c)) delete c;
    }
    for (uint32_t i = 0; i < contentComponents.count(); ++i) mediaKinds |= 1 << contentComponents[i]->kind;
    if (name.length() != 0) return;
    if ((mediaKinds & kDASHVideo) != 0)
        name = common.codecs.length() != 0 ? common.codecs : Text::fromCString("Main video");
    else if ((mediaKinds & kDASHAudio) != 0)
        name = common.codecs.length() != 0 ? common.codecs : Text::fromCString("Main audio");
    else if ((mediaKinds & kDASHText) != 0)
        name = Text::fromCString("Main CC");
    else
        name = Text::fromCString("Empty!");
}

void DASHAdaptationSet::addTrack(TrackLists* lists) const {
    const auto fill = [&](auto* track) {
        track->name = name.c_str();
        track->language = lang.c_str();
        track->owner = this;
        if (!lists->append(track)) delete track;
    };
    if ((mediaKinds & kDASHVideo) != 0 && !trickMode) {
        fill(new VideoTrackInfo());
    } else if ((mediaKinds & kDASHAudio) != 0) {
        fill(new AudioTrackInfo());
    } else if ((mediaKinds & kDASHText) != 0) {
        auto* caption = new CaptionTrackInfo();
        caption->kind = kCaptionSubtitle;
        caption->available = true;
        fill(caption);
    }
}

kernel::UTF8String DASHAdaptationSet::resolveURL(const DASHParseContext& context, const kernel::UTF8String& url) const {
    const Text base = baseURLs.count() != 0 ? period->resolveURL(context, *baseURLs[0]) : context.effectiveURL;
    return resolvePlaylistURL(url, base, context.keepQuery);
}

kernel::UTF8String DASHPeriod::resolveURL(const DASHParseContext& context, const kernel::UTF8String& url) const {
    const Text base = baseURLs.count() != 0 ? resolvePlaylistURL(*baseURLs[0], context.effectiveURL, context.keepQuery)
                                            : context.effectiveURL;
    return resolvePlaylistURL(url, base, context.keepQuery);
}

kernel::UTF8String DASHPeriod::remoteBase(const DASHParseContext& context) const {
    if (currentBaseURL >= 0 && uint32_t(currentBaseURL) < baseURLs.count()) return *baseURLs[uint32_t(currentBaseURL)];
    return context.effectiveURL;
}

int32_t DASHPeriod::parse(const DASHParseContext& context, MPDXmlTokenizer* tokenizer, XmlToken* token,
                          uint32_t position) {
    if (manifest == nullptr && context.manifest != nullptr) setManifest(context.manifest);
    if (const char* v = token->attribute("id")) {
        id = Text::fromCString(v);
    } else {
        id = decimal(position);
    }
    if (const char* v = token->attribute("start"))
        if (parseISODuration(v, &start) != kStatusSuccess) return kStatusParseError;
    if (const char* v = token->attribute("duration"))
        if (parseISODuration(v, &duration) != kStatusSuccess) return kStatusParseError;
    text(*token, "xlink:href", &href, nullptr);
    if (!token->selfClosing) {
        for (;;) {
            if (tokenizer->next(token, kNoReferences) != 0) return kStatusParseError;
            if (token->kind != kXmlElement) continue;
            if (is(*token, "/Period")) break;
            int32_t status = kStatusSuccess;
            if (is(*token, "AdaptationSet")) {
                auto* set = new DASHAdaptationSet();
                if (!adaptationSets.append(set)) {
                    delete set;
                    return kStatusParseError;
                }
                status = set->parse(context, this, tokenizer, token, adaptationSets.count());
            } else if (is(*token, "BaseURL")) {
                status = readBaseURL(tokenizer, token, &baseURLs);
            } else {
                const DASHLoadContext load{context.loader, remoteBase(context)};
                status = segmentInfo.parseElement(load, nullptr, tokenizer, token);
            }
            if (status != kStatusSuccess) return status;
        }
    }
    if (href.length() != 0) {
        const int32_t status =
            loadRemote(context, remoteBase(context), &href, "Period",
                       [&](MPDXmlTokenizer* remote, XmlToken* t) { return parse(context, remote, t, position); });
        if (status != kStatusSuccess) return status;
    }
    if (adaptationSets.count() == 0) return kStatusParseError;
    if (context.captions != nullptr) {
        context.captions->takeTrackLists(&m_tracks);
        refreshCaptionPresence();
    }
    return kStatusSuccess;
}

}  // namespace mediasdk
