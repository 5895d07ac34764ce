#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/SubscribedTagConfig.h"

namespace mediasdk {

class PlaylistFetcher;
class TrackLists;
struct CaptionTrackInfo;

// Events a manifest reports: code, track identifier (or null).
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void event(int32_t code, const char* trackId, int32_t extra) = 0;
    virtual void dateTimeReport(const char* trackId, int64_t secondsSinceEpoch) = 0;
};

class SettingsTable {
public:
    virtual ~SettingsTable() = default;
    // Non-null when the key is present.
    virtual const void* lookup(const char* key, const void** value) = 0;
};

// The closed-caption component in its role as the source's caption sink.
class CaptionSink {
public:
    virtual ~CaptionSink() = default;
    // Appends the ten caption channels ("CC1".."CC4", "CS1".."CS6") to the block's captions.
    virtual void takeTrackLists(TrackLists* lists) = 0;
    virtual bool isEnabled() = 0;
    virtual void reset(int64_t first, int64_t second) = 0;
    virtual void select(int32_t kind, int32_t index) = 0;
    virtual void subtitleEntry(const CaptionTrackInfo* track, const kernel::UTF8String& language) = 0;
};

// The adaptive streaming source as the manifests it creates see it.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    virtual bool manifestServerEnabled() = 0;
    virtual int32_t periodIndex() = 0;
    virtual const SubscribedTagConfig* subscribedTagConfig() = 0;
    virtual int32_t bufferLengthMs() = 0;
    virtual PlaylistFetcher* fileLoader() = 0;
    // -1 for none.
    virtual void setPrerollStart(int64_t time) = 0;
    virtual NotificationSink* notificationSink() = 0;
    virtual SettingsTable* settingsTable() = 0;
    virtual CaptionSink* captionSink() = 0;
};

}  // namespace mediasdk
