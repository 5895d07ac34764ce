#include "mediasdk/sdk/TimedMetadata.h"

#include <cstring>

namespace mediasdk {

namespace {

bool sameBytes(const kernel::UTF8String& a, const kernel::UTF8String& b) {
    return a.length() == b.length() && (a.length() == 0 || std::memcmp(a.c_str(), b.c_str(), a.length()) == 0);
}

}  // namespace

TimedMetadata::TimedMetadata(int32_t type, const kernel::UTF8String& id, const kernel::UTF8String& name,
                             const kernel::UTF8String& content, MetadataInterface* metadata, double time)
    : type(type), time(time), id(id), name(name), content(content), metadata(metadata) {
    if (metadata != nullptr) metadata->addRef();
}

TimedMetadata::~TimedMetadata() {
    if (metadata != nullptr) metadata->release();
}

TimedMetadata* TimedMetadata::create(int32_t type, const kernel::UTF8String& id, const kernel::UTF8String& name,
                                     const kernel::UTF8String& content, MetadataInterface* metadata, double time) {
    auto* item = new TimedMetadata(type, id, name, content, metadata, time);
    item->addRef();
    return item;
}

bool TimedMetadata::equals(const TimedMetadata* other) const {
    return other != nullptr && time == other->time && sameBytes(name, other->name) &&
           sameBytes(content, other->content);
}

int32_t TimedMetadata::compareTo(const TimedMetadata* other) const {
    if (other == nullptr || time < other->time) return -1;
    return time == other->time ? 0 : 1;
}

}  // namespace mediasdk
