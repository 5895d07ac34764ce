#pragma once

namespace mediasdk {

// The keys under which an application's metadata hands the SDK its ad settings, the signalling
// mode, custom ranges and decoded cues; the script class of the same name holds the same texts.
struct MetadataKeys {
    static constexpr const char* ADVERTISING_METADATA = "advertisingMetadata";
    static constexpr const char* ZANDREL_METADATA_KEY = "zandrel_metadata";
    static constexpr const char* SIGNALING_MODE = "signalingMode";
    static constexpr const char* CUSTOM_RANGE_METADATA_KEY = "custom_range_metadata";
    static constexpr const char* SCTE35_OBJECT = "SCTE35Object";
    static constexpr const char* ZANDREL_TIMELINE_PARAMETERS = "zandreltimeline";
    static constexpr const char* ZANDREL_TL_PARAMS_FROM_CUES = "timeline";
};

}  // namespace mediasdk
