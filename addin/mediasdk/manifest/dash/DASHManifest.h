#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/dash/DASHPeriod.h"

namespace mediasdk {

class MPDXmlTokenizer;
struct XmlToken;

// One MPD: its presentation type and times, its BaseURLs and its periods in document order.
class DASHManifest : public ManifestBase {
public:
    static constexpr int32_t kLoadKind = 5;
    static constexpr int64_t kDefaultUpdatePeriod = 3600000000000;
    static constexpr int64_t kDefaultTimeShiftDepth = 1000000000000000;
    // An MPD of more Periods is refused: each one is a parsed copy of its sets and segments.
    static constexpr uint32_t kMaxPeriods = 10000;

    DASHManifest(const kernel::UTF8String& url, MediaEngine* engine, StreamSource* source, bool redirectBase,
                 const ManifestSettings* settings);
    ~DASHManifest() override;

    int64_t duration() override { return m_duration; }
    void cueRange(int64_t from, int64_t to, int32_t* first, int32_t* last) override;
    AttributeTable* cueAt(int32_t number, int64_t* time) override;
    int32_t targetDurationMs() override { return int32_t(m_targetDuration / 1000000); }
    // errorText receives the MPD text.
    int32_t parseManifest(ProfileSelector* selector, bool allowCache, FetchResult* preloaded,
                          kernel::UTF8String* errorText, int64_t tag) override;
    bool kindFlag() override { return true; }
    bool isParsed() override { return m_parsed; }
    // The first period holding time becomes current and is seeked there; with none the current
    // period is -1 and time comes back.
    int64_t selectPeriodAt(int64_t time) override;
    int32_t mergeRefreshed(ManifestBase* fresh) override;
    // Reloads a dynamic MPD once its update period has passed; otherwise only the duration moves.
    int32_t refresh(bool* changed, kernel::Mutex* lock, int64_t* startTime) override;
    bool hasDateTimeAnchors() override { return true; }
    // The MPD, then per period the initialization and media segment URLs of every representation.
    int32_t listResources(kernel::Array<ResourceList*>* out) override;
    void releasePeriods() override { destroyPeriods(); }
    // The caller's list gets the period pointers; the manifest still owns them.
    int32_t insertPeriodsAt(uint32_t position, PeriodArray* periods) override;
    // The period leaves the list and is the caller's to destroy.
    int32_t removePeriod(ManifestPeriod* period) override;
    int32_t appendPeriodsTo(PeriodArray* periods) override;
    ManifestBase* clone(int64_t tag) override;
    // Takes `next` into the list right after `period`; false when it cannot.
    bool insertPeriodAfter(const DASHPeriod* period, DASHPeriod* next);
    // Destroys every period (each holds a reference to the manifest); the former count.
    uint32_t destroyPeriods();

    bool dynamic() const { return m_dynamic; }
    bool keepQuery() const { return m_settings.keepQuery; }
    int64_t fetchTime() const { return m_fetchTime; }
    int64_t minimumUpdatePeriod() const { return m_minimumUpdatePeriod; }
    int64_t timeShiftBufferDepth() const { return m_timeShiftBufferDepth; }
    int64_t targetDuration() const { return m_targetDuration; }
    int64_t availabilityStartTime() const { return m_availabilityStartTime; }
    const StringList& baseURLs() const { return m_baseURLs; }
    const kernel::Array<DASHPeriod*>& periods() const { return m_periods; }
    int32_t currentPeriod() const { return m_currentPeriod; }
    // The URL relative references start from: the redirected one when it is used.
    const kernel::UTF8String& mpdURL() const;
    // What segment URLs start from: the MPD's own BaseURL resolved against mpdURL, else mpdURL.
    kernel::UTF8String segmentBase() const;

protected:
    // Wall-clock nanoseconds since the epoch; tests move it.
    virtual int64_t wallClockNow() const;
    // The manifest a refresh parses the reloaded MPD into.
    virtual DASHManifest* makeRefreshed() const;

private:
    int32_t parseDocument(const char* text, uint32_t length);
    int32_t parseMPD(MPDXmlTokenizer* tokenizer, XmlToken* token);
    // Finishes each period from the index on with the one before it and takes it over.
    void linkPeriods(uint32_t from);
    DASHParseContext parseContext();

    bool m_dynamic = false;
    int64_t m_fetchTime = 0;
    int64_t m_minimumUpdatePeriod = 0;
    int64_t m_timeShiftBufferDepth = 0;
    int64_t m_targetDuration = 0;
    int64_t m_duration = 0;
    StringList m_baseURLs;
    kernel::Array<DASHPeriod*> m_periods;
    int32_t m_currentPeriod = 0;
    int64_t m_availabilityStartTime = 0;
    bool m_parsed = false;
    bool m_documentBaseURL = false;
};

}  // namespace mediasdk
