#pragma once

#include <cstdint>
#include <string>

// What the runtime can do, as content's capabilities object and the server string report it.
struct PlayerCapabilities {
    const char* version = "MAC 2020,10,3,64";
    bool hasAudio = true;
    bool hasStreamingAudio = true;
    bool hasStreamingVideo = true;
    bool hasEmbeddedVideo = true;
    bool hasMP3 = true;
    bool hasAudioEncoder = true;
    bool hasVideoEncoder = true;
    bool hasAccessibility = false;
    bool hasPrinting = true;
    bool hasScreenPlayback = false;
    bool hasScreenBroadcast = true;
    bool hasRecordingParams = true;
    bool hasPaletteMode = true;
    bool isDebugger = false;
    const char* playerType = "StandAlone";
    bool avHardwareDisable = false;
    bool localFileReadDisable = false;
    bool windowlessDisable = true;
    bool hasTLS = true;
    bool isEmbeddedInQuiblet = false;
    const char* maxLevelIDC = "5.1";
    int32_t screenDPI = 72;
};

// The capabilities object of legacy script: its properties, set in order.
class CapabilitiesSink {
public:
    virtual ~CapabilitiesSink() = default;
    virtual void SetString(const char* name, const char* value) = 0;
    virtual void SetBool(const char* name, bool value) = 0;
    virtual void SetNumber(const char* name, double value) = 0;
};
