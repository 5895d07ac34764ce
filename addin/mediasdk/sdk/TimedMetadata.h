#pragma once

#include <cstdint>

#include "mediasdk/sdk/KSDKObjectList.h"
#include "mediasdk/sdk/Metadata.h"

namespace mediasdk {

// One in-stream cue of a media item, such as a subscribed playlist tag: its kind, its position
// on the content timeline (ms), id, name (the tag's name), content (the cue's text) and parsed
// attributes.
class TimedMetadata final : public KSDKCounted<KSDKWithUserData<KSDKCountedUserObject>> {
public:
    enum Type : int32_t { kTag = 0, kId3 = 1 };

    TimedMetadata(int32_t type, const kernel::UTF8String& id, const kernel::UTF8String& name,
                  const kernel::UTF8String& content, MetadataInterface* metadata, double time);
    ~TimedMetadata() override;
    TimedMetadata(const TimedMetadata&) = delete;
    TimedMetadata& operator=(const TimedMetadata&) = delete;

    // One reference for the caller.
    static TimedMetadata* create(int32_t type, const kernel::UTF8String& id, const kernel::UTF8String& name,
                                 const kernel::UTF8String& content, MetadataInterface* metadata, double time);

    // The same cue: equal times, and names and contents equal byte for byte (ids do not count).
    bool equals(const TimedMetadata* other) const;
    // -1 when this cue is earlier or other is missing, 0 at the same time, 1 otherwise.
    int32_t compareTo(const TimedMetadata* other) const;

    int32_t type;
    double time;
    kernel::UTF8String id;
    kernel::UTF8String name;
    kernel::UTF8String content;
    MetadataInterface* metadata = nullptr;
};

using TimedMetadataList = KSDKObjectList<TimedMetadata>;

}  // namespace mediasdk
