#pragma once

#include <cstdint>

#include "mediasdk/sdk/AdObjects.h"

namespace mediasdk {

// The resource type of a creative's MIME type (compared with A-Z lowered): HLS, DASH, MP4,
// the image, script and companion types as CUSTOM, anything else (and the empty type) UNKNOWN.
int32_t mimeTypeToResourceType(const kernel::UTF8String& mimeType);
// A resource can be played or shown when its type is known and its URL is not empty.
bool isUsableResource(const MediaResource& resource);
// The first "[random]" of a companion's tracking URL replaced by a pseudo-random decimal number
// (the generator seeded from the monotonic clock); later marks stay. Other URLs unchanged.
kernel::UTF8String replaceRandomMacro(const kernel::UTF8String& url);

}  // namespace mediasdk
