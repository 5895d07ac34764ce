#pragma once

#include "mediasdk/sdk/ConfigurationObjects.h"

namespace mediasdk {

// The ad signalling mode a resource's "signalingMode" text names (exact texts; others DEFAULT).
AdSignalingMode adSignalingModeOf(const kernel::UTF8String& text);

// Copies a resource's ad settings into the item's configuration: a copy of the nested
// advertising metadata (under "advertisingMetadata", else "zandrel_metadata") when it is one, and
// the custom ranges of a whole "custom_range_metadata" description, and the signalling mode
// when the configuration has none of its own. Lookups that fail leave the
// configuration as it was. 0.
int32_t applyAdMetadata(MetadataInterface* resourceMetadata, MediaPlayerItemConfig* config);

}  // namespace mediasdk
