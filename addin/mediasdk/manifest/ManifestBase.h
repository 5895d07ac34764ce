#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/manifest/ManifestStatus.h"

namespace mediasdk {

namespace kernel {
class Mutex;
}
class AttributeTable;
class ManifestPeriod;
class MediaEngine;
class NotificationSink;
class ProfileSelector;
struct FetchResult;
class StreamSource;

// The network settings record a manifest is created with; keepQuery carries a playlist's query
// over to the URIs resolved against it.
struct ManifestSettings {
    bool keepQuery = true;
};

// A subscribed tag line with the time and sequence of the segment before it.
struct SubscribedTagRecord {
    kernel::UTF8String line;
    int64_t time = 0;
    int64_t sequence = -1;
};

struct AudioStreamEntry {
    int32_t streamId = 0;
    kernel::UTF8String language;
    kernel::UTF8String name;
};

// A base folder and the URLs of a presentation below it.
struct ResourceList {
    kernel::UTF8String baseFolder;
    kernel::Array<kernel::UTF8String*> urls;
    ~ResourceList() {
        for (uint32_t i = 0; i < urls.count(); ++i) delete urls[i];
    }
};

using PeriodArray = kernel::Array<ManifestPeriod*>;

// The part every manifest kind shares: its count, URLs, source and engine, the audio streams and
// caption channels seen in the media, and the subscribed tags of the master. Operations a kind
// does not override answer 0, 10 or nothing.
class ManifestBase {
public:
    ManifestBase(const kernel::UTF8String& url, MediaEngine* engine, StreamSource* source, bool redirectBase,
                 const ManifestSettings* settings);
    ManifestBase(const ManifestBase&) = delete;
    ManifestBase& operator=(const ManifestBase&) = delete;

    void addRef();
    // The last release destroys the manifest.
    void releaseRef();

    virtual ~ManifestBase();
    void destroy() { delete this; }

    virtual void rewindSubtitles(int64_t, int64_t) {}
    virtual int64_t duration() { return 0; }
    // The indexes of the first and last cue (or subscribed tag) in [from, to]; -1 and -2 for none.
    virtual void cueRange(int64_t from, int64_t to, int32_t* first, int32_t* last);
    virtual AttributeTable* cueAt(int32_t, int64_t*) { return nullptr; }
    virtual void tagRange(int64_t from, int64_t to, int32_t* first, int32_t* last);
    virtual const SubscribedTagRecord* tagAt(int32_t, int64_t*) { return nullptr; }
    virtual int32_t targetDurationMs() { return 0; }
    virtual bool hasTrickProfiles() { return false; }
    // The first load. `preloaded` is a finished download of the manifest URL, or null to fetch it;
    // a failed download leaves its error body in errorText.
    virtual int32_t parseManifest(ProfileSelector*, bool /*allowCache*/, FetchResult* /*preloaded*/,
                                  kernel::UTF8String* /*errorText*/, int64_t /*tag*/) {
        return kStatusNotImplemented;
    }
    virtual bool kindFlag() { return true; }
    virtual bool isParsed() { return false; }
    // The position the period holding time was seeked to (a time, not a status).
    virtual int64_t selectPeriodAt(int64_t) { return kStatusNotImplemented; }
    virtual int32_t mergeRefreshed(ManifestBase*) { return kStatusNotImplemented; }
    virtual void releasePeriods() {}
    virtual int32_t insertPeriodsAt(uint32_t, PeriodArray*) { return kStatusNotImplemented; }
    virtual int32_t removePeriod(ManifestPeriod*) { return kStatusNotImplemented; }
    virtual int32_t appendPeriodsTo(PeriodArray*) { return kStatusNotImplemented; }
    virtual bool hasLoadedRendition() { return false; }
    virtual const char* audioSelectionName() { return nullptr; }
    virtual const char* audioSelectionLanguage() { return nullptr; }
    virtual int32_t audioSelectionIndex() { return -1; }
    // Unless the id is already listed.
    virtual void addAudioStream(int32_t streamId, const kernel::UTF8String& language, const kernel::UTF8String& name);
    virtual bool takeBeforeWindowFlag();
    virtual bool hasAudioGroup() { return false; }
    virtual int32_t listResources(kernel::Array<ResourceList*>*) { return kStatusNotImplemented; }
    virtual void addSubscribedTag(const kernel::UTF8String& line);
    virtual void clearAudioStreams();
    // A copy whose periods carry tag and lie end to end on the presentation timeline.
    virtual ManifestBase* clone(int64_t /*tag*/) { return nullptr; }
    // The lock is held on entry and on return; live kinds release it around downloads.
    virtual int32_t refresh(bool* changed, kernel::Mutex* lock, int64_t* startTime);
    virtual uint32_t maskBits(uint32_t mask, uint32_t bit) { return mask | (1u << (bit & 31)); }
    virtual bool hasDateTimeAnchors() { return false; }
    virtual int64_t firstSegmentStart() { return 0; }
    virtual int64_t lastSegmentEnd() { return 0; }
    // Takes over the profiles of a reloaded master playlist.
    virtual int32_t mergeReloadedMaster(ManifestBase*, ProfileSelector*, bool /*keepCurrent*/, kernel::Mutex*,
                                        NotificationSink*, ManifestPeriod*) {
        return kStatusNotImplemented;
    }

    // kind 0: CEA-608 channels 0-3; kind 1: CEA-708 services 0-5.
    bool captionPresent(int32_t kind, int32_t index) const;
    void setCaptionPresent(int32_t kind, int32_t index);

    const kernel::UTF8String& manifestURL() const { return m_manifestURL; }
    const kernel::UTF8String& effectiveURL() const { return m_effectiveURL; }
    StreamSource* source() const { return m_source; }
    MediaEngine* engine() const { return m_engine; }
    const kernel::Array<AudioStreamEntry*>& audioStreams() const { return m_audioStreams; }
    const kernel::Array<SubscribedTagRecord*>& masterTags() const { return m_masterTags; }

protected:
    int32_t m_references = 1;
    kernel::UTF8String m_manifestURL;
    kernel::UTF8String m_entityTag;
    kernel::UTF8String m_lastModified;
    StreamSource* m_source;
    MediaEngine* m_engine;
    bool m_redirectBase;
    kernel::UTF8String m_effectiveURL;
    ManifestSettings m_settings;
    bool m_beforeWindow = false;
    kernel::Array<AudioStreamEntry*> m_audioStreams;
    bool m_captions608[4] = {};
    bool m_captions708[6] = {};
    kernel::Array<SubscribedTagRecord*> m_masterTags;
};

}  // namespace mediasdk
