#include "mediasdk/manifest/dash/DASHManifest.h"

#include <time.h>

#include <cstring>
#include <string_view>

#include "mediasdk/manifest/ManifestURL.h"
#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/dash/DASHTime.h"
#include "mediasdk/manifest/dash/DASHTimeText.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"

namespace mediasdk {

namespace {
const uint8_t kNoReferences[] = {0};

int64_t clockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool is(const XmlToken& token, const char* name) {
    return token.nameLength == std::strlen(name) && std::memcmp(token.name, name, token.nameLength) == 0;
}

// A duration attribute: absent leaves the value, a bad text is 12.
int32_t durationOf(const XmlToken& token, const char* name, int64_t* value) {
    const char* v = token.attribute(name);
    if (v == nullptr) return kStatusSuccess;
    return parseISODuration(v, value);
}
}  // namespace

DASHManifest::DASHManifest(const kernel::UTF8String& url, MediaEngine* engine, StreamSource* source, bool redirectBase,
                           const ManifestSettings* settings)
    : ManifestBase(url, engine, source, redirectBase, settings) {}

DASHManifest::~DASHManifest() {
    destroyPeriods();
    for (uint32_t i = 0; i < m_baseURLs.count(); ++i) delete m_baseURLs[i];
}

uint32_t DASHManifest::destroyPeriods() {
    const uint32_t count = m_periods.count();
    for (uint32_t i = 0; i < count; ++i) delete m_periods[i];
    m_periods.clear();
    return count;
}

const kernel::UTF8String& DASHManifest::mpdURL() const {
    return m_redirectBase && m_effectiveURL.length() != 0 ? m_effectiveURL : m_manifestURL;
}

kernel::UTF8String DASHManifest::segmentBase() const {
    if (!m_documentBaseURL || m_baseURLs.count() == 0) return mpdURL();
    return resolvePlaylistURL(*m_baseURLs[0], mpdURL(), m_settings.keepQuery);
}

int64_t DASHManifest::wallClockNow() const { return clockNs(CLOCK_REALTIME); }

DASHManifest* DASHManifest::makeRefreshed() const {
    return new DASHManifest(mpdURL(), m_engine, m_source, m_redirectBase, &m_settings);
}

DASHParseContext DASHManifest::parseContext() {
    DASHParseContext context;
    context.loader = m_source != nullptr ? m_source->fileLoader() : nullptr;
    context.effectiveURL = mpdURL();
    context.keepQuery = m_settings.keepQuery;
    context.manifest = this;
    context.captions = m_source != nullptr ? m_source->captionSink() : nullptr;
    return context;
}

int32_t DASHManifest::parseManifest(ProfileSelector*, bool allowCache, FetchResult* preloaded,
                                    kernel::UTF8String* errorText, int64_t) {
    PlaylistFetcher* fetcher = m_source != nullptr ? m_source->fileLoader() : nullptr;
    FetchResult own;
    FetchResult* fetched = preloaded;
    int32_t loadStatus = kStatusSuccess;
    if (fetched == nullptr) {
        fetched = &own;
        loadStatus = fetcher != nullptr ? fetcher->fetchWhole(m_manifestURL, allowCache, &own) : kStatusFileNotFound;
    }
    if (loadStatus != kStatusSuccess) {
        if (errorText != nullptr) *errorText = fetched->errorBody;
        return loadStatus;
    }
    if (m_redirectBase && fetched->effectiveURL.length() != 0 &&
        kernel::UTF8String::compare(fetched->effectiveURL, m_manifestURL) != 0)
        m_effectiveURL = fetched->effectiveURL;

    TraceSink* trace = fetcher != nullptr ? fetcher->traceSink() : nullptr;
    const int64_t began = clockNs(CLOCK_MONOTONIC);
    void* const token =
        trace != nullptr ? trace->beginSpan("dash.parseManifest",
                                            std::string(m_manifestURL.c_str(), size_t(m_manifestURL.length())), began)
                         : nullptr;
    const auto* text = reinterpret_cast<const char*>(fetched->data.data());
    if (errorText != nullptr) *errorText = kernel::UTF8String(fetched->data.size(), text);
    m_fetchTime = wallClockNow();
    const int32_t status = parseDocument(text, uint32_t(fetched->data.size()));
    fetched->data.clear();
    if (trace != nullptr) trace->endSpan(token, clockNs(CLOCK_MONOTONIC) - began);
    return status;
}

int32_t DASHManifest::parseDocument(const char* text, uint32_t length) {
    if (length > uint32_t(INT32_MAX)) return kStatusParseError;
    MPDXmlTokenizer tokenizer;
    tokenizer.collapseWhitespace = true;
    tokenizer.open(text, false, true, true, int32_t(length));
    XmlToken token;
    int32_t status = kStatusSuccess;
    while (tokenizer.next(&token, kNoReferences) == kXmlToken) {
        if (token.kind == kXmlDeclaration) continue;
        if (token.kind != kXmlElement) break;
        if (!is(token, "MPD")) continue;
        status = parseMPD(&tokenizer, &token);
        break;
    }
    if (status != kStatusSuccess) return status;
    m_documentBaseURL = m_baseURLs.count() != 0;
    if (m_baseURLs.count() == 0) {
        auto* url = new kernel::UTF8String(m_manifestURL);
        if (!m_baseURLs.append(url)) delete url;
    }
    if (m_periods.count() == 0) return kStatusParseError;
    m_currentPeriod = 0;
    m_targetDuration = m_periods[0]->averageSegmentDuration();
    linkPeriods(0);
    m_parsed = true;
    return kStatusSuccess;
}

int32_t DASHManifest::parseMPD(MPDXmlTokenizer* tokenizer, XmlToken* token) {
    m_dynamic = false;
    if (const char* type = token->attribute("type")) {
        if (std::strcmp(type, "dynamic") == 0)
            m_dynamic = true;
        else if (std::strcmp(type, "static") != 0)
            return kStatusParseError;
    }
    if (!m_dynamic) {
        const char* v = token->attribute("mediaPresentationDuration");
        if (v == nullptr || parseISODuration(v, &m_duration) != kStatusSuccess) return kStatusParseError;
        m_minimumUpdatePeriod = 0;
        m_timeShiftBufferDepth = 0;
    } else {
        m_minimumUpdatePeriod = kDefaultUpdatePeriod;
        m_timeShiftBufferDepth = kDefaultTimeShiftDepth;
        if (durationOf(*token, "minimumUpdatePeriod", &m_minimumUpdatePeriod) != kStatusSuccess ||
            durationOf(*token, "timeShiftBufferDepth", &m_timeShiftBufferDepth) != kStatusSuccess)
            return kStatusParseError;
        const char* v = token->attribute("availabilityStartTime");
        if (v == nullptr || parseISODateTime(v, &m_availabilityStartTime) != kStatusSuccess) return kStatusParseError;
        m_duration = dashSaturate(__int128(m_fetchTime) - m_availabilityStartTime);
    }
    if (token->selfClosing) return kStatusSuccess;
    const DASHParseContext context = parseContext();
    for (;;) {
        if (tokenizer->next(token, kNoReferences) != kXmlToken) return kStatusParseError;
        if (token->kind != kXmlElement) continue;
        if (is(*token, "/MPD")) return kStatusSuccess;
        int32_t status = kStatusSuccess;
        if (is(*token, "BaseURL")) {
            status = readBaseURL(tokenizer, token, &m_baseURLs);
        } else if (is(*token, "Period")) {
            if (m_periods.count() >= kMaxPeriods) return kStatusParseError;
            auto* period = new DASHPeriod();
            if (!m_periods.append(period)) {
                delete period;
                return kStatusParseError;
            }
            status = period->parse(context, tokenizer, token, m_periods.count());
        }
        if (status != kStatusSuccess) return status;
    }
}

void DASHManifest::linkPeriods(uint32_t from) {
    for (uint32_t i = from; i < m_periods.count(); ++i) {
        DASHPeriod* period = m_periods[i];
        period->setManifest(this);
        period->tag = 0;
        period->finish(i == 0 ? nullptr : m_periods[i - 1]);
    }
}

int64_t DASHManifest::selectPeriodAt(int64_t time) {
    for (uint32_t i = 0; i < m_periods.count(); ++i) {
        DASHPeriod* p = m_periods[i];
        if (p->start <= time && __int128(time) < __int128(p->start) + p->duration) {
            m_currentPeriod = int32_t(i);
            return p->seekStreams(time);
        }
    }
    m_currentPeriod = -1;
    return time;
}

int32_t DASHManifest::insertPeriodsAt(uint32_t position, PeriodArray* periods) {
    for (uint32_t i = 0; i < m_periods.count(); ++i)
        if (!periods->insertAt(position + i, m_periods[i])) return kStatusInvalidParameter;
    return kStatusSuccess;
}

int32_t DASHManifest::appendPeriodsTo(PeriodArray* periods) {
    for (uint32_t i = 0; i < m_periods.count(); ++i)
        if (!periods->append(m_periods[i])) return kStatusInvalidParameter;
    return kStatusSuccess;
}

int32_t DASHManifest::removePeriod(ManifestPeriod* period) {
    for (uint32_t i = 0; i < m_periods.count(); ++i) {
        if (m_periods[i] != period) continue;
        m_periods.removeAt(i);
        if (m_currentPeriod >= int32_t(i)) --m_currentPeriod;
        return kStatusSuccess;
    }
    return kStatusInvalidParameter;
}

bool DASHManifest::insertPeriodAfter(const DASHPeriod* period, DASHPeriod* next) {
    for (uint32_t i = 0; i < m_periods.count(); ++i)
        if (m_periods[i] == period) return m_periods.insertAt(i + 1, next);
    return false;
}

ManifestBase* DASHManifest::clone(int64_t tag) {
    auto* copy = new DASHManifest(m_manifestURL, m_engine, m_source, m_redirectBase, &m_settings);
    copy->m_effectiveURL = m_effectiveURL;
    copy->m_dynamic = m_dynamic;
    copy->m_fetchTime = m_fetchTime;
    copy->m_minimumUpdatePeriod = m_minimumUpdatePeriod;
    copy->m_timeShiftBufferDepth = m_timeShiftBufferDepth;
    copy->m_targetDuration = m_targetDuration;
    copy->m_duration = m_duration;
    copy->m_availabilityStartTime = m_availabilityStartTime;
    copy->m_currentPeriod = m_currentPeriod;
    copy->m_parsed = m_parsed;
    copy->m_documentBaseURL = m_documentBaseURL;
    for (uint32_t i = 0; i < m_baseURLs.count(); ++i) {
        auto* url = new kernel::UTF8String(*m_baseURLs[i]);
        if (!copy->m_baseURLs.append(url)) delete url;
    }
    int64_t timeline = 0;
    for (uint32_t i = 0; i < m_periods.count(); ++i) {
        auto* period = new DASHPeriod(*m_periods[i]);
        period->setManifest(copy);
        period->tag = tag;
        period->timelineStart = timeline;
        timeline = dashSaturate(__int128(timeline) + period->duration);
        if (!copy->m_periods.append(period)) delete period;
    }
    return copy;
}

void DASHManifest::cueRange(int64_t from, int64_t to, int32_t* first, int32_t* last) {
    *first = -1;
    *last = -2;
    if (m_currentPeriod < 0 || uint32_t(m_currentPeriod) >= m_periods.count()) return;
    const DASHPeriod* p = m_periods[uint32_t(m_currentPeriod)];
    for (uint32_t i = 0; i < p->cues.count(); ++i) {
        const int64_t t = p->cues[i].time;
        if (t < from || t > to) continue;
        *first = *last = p->cueNumberBase + int32_t(i);
        for (uint32_t j = i + 1; j < p->cues.count() && p->cues[j].time < to; ++j)
            *last = p->cueNumberBase + int32_t(j);
        return;
    }
}

AttributeTable* DASHManifest::cueAt(int32_t number, int64_t* time) {
    if (m_currentPeriod < 0 || uint32_t(m_currentPeriod) >= m_periods.count()) return nullptr;
    const DASHPeriod* p = m_periods[uint32_t(m_currentPeriod)];
    const int64_t i = int64_t(number) - p->cueNumberBase;
    if (i < 0 || i >= int64_t(p->cues.count())) return nullptr;
    if (time != nullptr) *time = p->cues[uint32_t(i)].time;
    return p->cues[uint32_t(i)].attributes;
}

int32_t DASHManifest::refresh(bool* changed, kernel::Mutex*, int64_t* startTime) {
    const int64_t now = wallClockNow();
    if (startTime != nullptr) *startTime = 0;
    if (__int128(m_fetchTime) + m_minimumUpdatePeriod >= now) {
        m_duration = dashSaturate(__int128(now) - m_availabilityStartTime);
        return kStatusSuccess;
    }
    DASHManifest* fresh = makeRefreshed();
    int32_t status = fresh->parseManifest(nullptr, false, nullptr, nullptr, 0);
    if (status == kStatusSuccess) {
        if (!fresh->m_dynamic) m_dynamic = false;
        status = mergeRefreshed(fresh);
    }
    m_fetchTime = now;
    // A reload that did not parse says nothing about the presentation's times.
    if (fresh->m_parsed) {
        m_availabilityStartTime = fresh->m_availabilityStartTime;
        m_duration = fresh->m_duration;
    } else {
        m_duration = dashSaturate(__int128(now) - m_availabilityStartTime);
    }
    fresh->destroyPeriods();
    fresh->releaseRef();
    if (changed != nullptr) *changed = true;
    return status;
}

int32_t DASHManifest::mergeRefreshed(ManifestBase* base) {
    auto* fresh = static_cast<DASHManifest*>(base);
    const int64_t shift = dashSaturate(__int128(fresh->m_availabilityStartTime) - m_availabilityStartTime);
    kernel::Array<DASHPeriod*> kept;
    for (uint32_t f = 0; f < fresh->m_periods.count(); ++f) {
        DASHPeriod* period = fresh->m_periods[f];
        bool matched = false;
        for (uint32_t i = 0; i < m_periods.count(); ++i) {
            if (kernel::UTF8String::compare(m_periods[i]->id, period->id) != 0) continue;
            matched = true;
            const int32_t status = m_periods[i]->mergeRefreshed(*period, shift);
            if (status != kStatusSuccess) {
                // What is not merged yet stays with the fresh manifest, which destroys it.
                for (uint32_t k = 0; k < kept.count(); ++k) fresh->m_periods[k] = kept[k];
                for (uint32_t k = kept.count(); k < f; ++k) fresh->m_periods[k] = nullptr;
                return status;
            }
        }
        if (matched)
            delete period;
        else if (!kept.append(period))
            delete period;
        fresh->m_periods[f] = nullptr;
    }
    m_availabilityStartTime = fresh->m_availabilityStartTime;
    fresh->m_periods.clear();
    const uint32_t firstNew = m_periods.count();
    for (uint32_t k = 0; k < kept.count(); ++k)
        if (!m_periods.append(kept[k])) delete kept[k];
    linkPeriods(firstNew);
    return kStatusSuccess;
}

namespace {
bool addURL(ResourceList* list, kernel::UTF8String url) {
    auto* copy = new kernel::UTF8String(std::move(url));
    if (list->urls.append(copy)) return true;
    delete copy;
    return false;
}

// False at the list's limit: a segment count can be far larger than a list holds. The URLs are
// those the period's requests fetch.
bool listSegments(const DASHPeriod& period, bool keepQuery, ResourceList* list) {
    const kernel::UTF8String base = period.segmentBase();
    for (uint32_t s = 0; s < period.adaptationSets.count(); ++s) {
        const DASHAdaptationSet* set = period.adaptationSets[s];
        for (uint32_t r = 0; r < set->representations.count(); ++r) {
            const DASHRepresentation* rep = set->representations[r];
            const int64_t count = rep->segmentInfo.segmentCount(period.duration);
            for (int64_t n = -1; n < count; ++n) {
                kernel::UTF8String url;
                int64_t start = 0;
                int64_t length = 0;
                const bool named = n < 0 ? set->initializationURL(rep, base, keepQuery, &url, &start, &length)
                                         : set->segmentURL(rep, n, base, keepQuery, &url, &start, &length);
                if (!named) continue;
                if (!addURL(list, url)) return false;
            }
        }
    }
    return true;
}
}  // namespace

int32_t DASHManifest::listResources(kernel::Array<ResourceList*>* out) {
    const kernel::UTF8String mpdBase = m_baseURLs.count() != 0 ? *m_baseURLs[0] : m_manifestURL;
    auto* first = new ResourceList();
    first->baseFolder = mpdBase;
    (void)addURL(first, m_manifestURL);
    if (!out->append(first)) {
        delete first;
        return kStatusRangeError;
    }
    for (uint32_t i = 0; i < m_periods.count(); ++i) {
        const DASHPeriod& period = *m_periods[i];
        auto* list = new ResourceList();
        list->baseFolder = period.baseURLs.count() != 0 ? period.segmentBase() : mpdBase;
        if (!listSegments(period, m_settings.keepQuery, list) || !out->append(list)) {
            delete list;
            return kStatusRangeError;
        }
    }
    return kStatusSuccess;
}

}  // namespace mediasdk
