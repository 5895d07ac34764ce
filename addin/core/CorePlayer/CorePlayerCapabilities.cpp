// The player's capabilities: the server string sent with connections and the legacy
// capabilities object.
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerCapabilities.h"
#include "platform/PlayerTrace.h"

namespace {

// The default version's one space and three commas grow it by two bytes each.
constexpr size_t kVersionEscapeGrowth = 8;

const char* B(bool value) { return value ? "t" : "f"; }

std::string EscapeVersion(const char* version) {
    std::string out;
    for (const char* p = version; *p != 0; ++p) {
        if (*p == ' ')
            out += "%20";
        else if (*p == ',')
            out += "%2C";
        else
            out += *p;
    }
    return out;
}

}  // namespace

void CorePlayer::FormatServerString(PlayerCapabilities* record, std::string* out) {
    std::string platform = PlatformServerStringPart();
    for (size_t at = platform.find(' '); at != std::string::npos; at = platform.find(' ', at + 3))
        platform.replace(at, 1, "%20");
    record->avHardwareDisable = AvHardwareDisabled();
    record->localFileReadDisable = LocalFileReadDisabled(nullptr);
    record->screenDPI = ScreenDPI();
    const std::string version = EscapeVersion(record->version);
    if (version.size() != std::string(record->version).size() + kVersionEscapeGrowth)
        PlayerTrace("Assertion: the version text does not escape as expected\n");
    const PlayerCapabilities& r = *record;
    *out = std::string("A=") + B(r.hasAudio) + "&SA=" + B(r.hasStreamingAudio) + "&SV=" + B(r.hasStreamingVideo) +
           "&EV=" + B(r.hasEmbeddedVideo) + "&MP3=" + B(r.hasMP3) + "&AE=" + B(r.hasAudioEncoder) +
           "&VE=" + B(r.hasVideoEncoder) + "&ACC=" + B(r.hasAccessibility) + "&PR=" + B(r.hasPrinting) +
           "&SP=" + B(r.hasScreenPlayback) + "&SB=" + B(r.hasScreenBroadcast) + "&RP=" + B(r.hasRecordingParams) +
           "&PM=" + B(r.hasPaletteMode) + "&DEB=" + B(r.isDebugger) + "&V=" + version + platform +
           "&PT=" + r.playerType + "&AVD=" + B(r.avHardwareDisable) + "&LFD=" + B(r.localFileReadDisable) +
           "&WD=" + B(r.windowlessDisable) + "&TLS=" + B(r.hasTLS) + "&ML=" + r.maxLevelIDC +
           "&DP=" + std::to_string(r.screenDPI);
}

void CorePlayer::BuildServerString() {
    PlayerCapabilities record;
    FormatServerString(&record, &serverString);
}

void CorePlayer::FillCapabilities(const PlayerCapabilities& r, CapabilitiesSink* object) {
    if (object == nullptr) {
        PlayerTrace("Assertion: the capabilities object is no legacy object\n");
        return;
    }
    object->SetString("serverString", serverString.c_str());
    object->SetString("version", r.version);
    const std::pair<const char*, bool> flags[] = {
        {"hasAudio", r.hasAudio},
        {"hasStreamingAudio", r.hasStreamingAudio},
        {"hasStreamingVideo", r.hasStreamingVideo},
        {"hasEmbeddedVideo", r.hasEmbeddedVideo},
        {"hasMP3", r.hasMP3},
        {"hasAudioEncoder", r.hasAudioEncoder},
        {"hasVideoEncoder", r.hasVideoEncoder},
        {"hasAccessibility", r.hasAccessibility},
        {"hasPrinting", r.hasPrinting},
        {"hasScreenPlayback", r.hasScreenPlayback},
        {"hasScreenBroadcast", r.hasScreenBroadcast},
        {"hasRecordingParams", r.hasRecordingParams},
        {"hasPaletteMode", r.hasPaletteMode},
        {"isDebugger", r.isDebugger},
    };
    for (const auto& [name, value] : flags) object->SetBool(name, value);
    object->SetString("playerType", r.playerType);
    object->SetBool("avHardwareDisable", r.avHardwareDisable);
    object->SetBool("localFileReadDisable", r.localFileReadDisable);
    object->SetBool("windowlessDisable", r.windowlessDisable);
    object->SetBool("hasTLS", r.hasTLS);
    object->SetString("maxLevelIDC", r.maxLevelIDC);
    object->SetBool("isEmbeddedInQuiblet", r.isEmbeddedInQuiblet);
    object->SetNumber("screenDPI", r.screenDPI);
}
