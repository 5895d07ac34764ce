#pragma once

#include <cstdint>
#include <string>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/kernel/RefCounted.h"

class BitrateSwitcher;
class NetworkChangeMonitor;
class StreamerListener;
struct RequestHeaders;

// A main manifest opened by a parser component and not yet loaded; counted.
class ManifestDocument : public kernel::RefCounted {
public:
    // 0 when the document loaded, else the engine result.
    virtual int32_t fetch(BitrateSwitcher* abr, int32_t a, int32_t b, void* out, int64_t loadOption) = 0;

protected:
    ManifestDocument() : kernel::RefCounted(1) {}
};

// A manifest parser component (types 28, 29, 34) as the streaming source uses it.
class ManifestDocumentOpener {
public:
    virtual ~ManifestDocumentOpener() = default;
    // A document with one reference for the caller, or null.
    virtual ManifestDocument* openDocument(int32_t manifestKind, const std::string& url, class PeriodManager* manager,
                                           const RequestHeaders* headers, uint8_t option) = 0;
};

// One time slice of the presentation with one segment per track.
class SegmentSet {
public:
    virtual ~SegmentSet() = default;
    virtual int64_t start() const = 0;
    virtual int64_t duration() const = 0;
    virtual int32_t numberOfTracks() const = 0;
    virtual std::string mediaUrl(int32_t track) const = 0;
    virtual int32_t demuxerType(int32_t track) const = 0;
    // 0 all samples kept, 1 video dropped, 3 audio dropped.
    virtual int32_t trackContentCode(int32_t track) const = 0;
    virtual int64_t trackTimeOffset(int32_t track) const = 0;
};

// What nextSegmentBatch fills; owns its set.
struct SegmentBatch {
    SegmentSet* set = nullptr;
    int32_t period = -1;
    SegmentBatch() = default;
    SegmentBatch(const SegmentBatch&) = delete;
    SegmentBatch& operator=(const SegmentBatch&) = delete;
    ~SegmentBatch() { release(); }
    void release() {
        delete set;
        set = nullptr;
    }
};

// Component type 42: the presentation's timeline with its periods, profiles and segment plan.
class PeriodManager : public MediaComponent {
public:
    virtual void initialise(StreamerListener* callbacks, void* configuration, NetworkChangeMonitor* monitor,
                            const RequestHeaders* headers, BitrateSwitcher* abr) = 0;
    virtual void setTrickPlayCompanion(void* companion) = 0;
    virtual void setLiveStartOption(int32_t value) = 0;
    // Forgets what a previous load left, before a new load.
    virtual void resetLoadState() = 0;
    // May fill content with the text of the failing manifest.
    virtual int32_t openMainManifest(ManifestDocument* document, int32_t loaderType, int64_t loadOption,
                                     std::string* content) = 0;
    virtual bool isLive() = 0;
    virtual int64_t start() = 0;
    virtual int64_t end() = 0;
    virtual int32_t targetDurationMs() = 0;
    // -1 or less when there is no live position.
    virtual int64_t liveStartPosition(int32_t bufferMs) = 0;
    // The largest int64 when unknown.
    virtual int64_t downloadPosition(bool clamp) = 0;
    virtual int32_t placeInPeriod(int32_t period, int64_t time, int64_t* actual) = 0;
    virtual int32_t refreshLive(bool* updated) = 0;
    virtual int32_t applyMainManifestUpdate(ManifestDocument* document, bool apply) = 0;
    virtual int32_t nextSegmentBatch(SegmentBatch* batch, int32_t relativeIndex) = 0;
    virtual int32_t currentPeriodIndex() = 0;
    virtual std::string errorDetail() = 0;
    virtual int32_t revalidate(BitrateSwitcher* abr) = 0;
    virtual void cancel() = 0;
};
