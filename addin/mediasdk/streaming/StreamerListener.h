#pragma once

#include <cstdint>

#include <string>

#include "mediasdk/engine/TraceSink.h"

namespace mediasdk {

class StreamProfile;

// onSignal's value for a period whose audio tracks the player must list again.
constexpr int32_t kSignalTracksChanged = 4;

// What the streaming source tells its listeners. Detail texts are lists of key, "::=" and value
// separated by ","; a null detail means none.
class StreamerListener {
public:
    virtual ~StreamerListener() = default;
    virtual void onLoaded(int32_t code, const std::string& detail) = 0;
    virtual void onDownloadComplete(const std::string& detail) = 0;
    virtual void onSignal(int32_t value) = 0;
    virtual void onPeriodNotice1(int32_t kind, int64_t time, int32_t index, int64_t value) = 0;
    virtual void onPeriodNotice2(int64_t value) = 0;
    virtual void onStatus(int32_t code, const std::string* detail, uint8_t fatal) = 0;
    virtual void onPeriodNotice3(int64_t time, int32_t kind, int64_t value) = 0;
    virtual void onDownloadError(int32_t code, int32_t subErrorId, const std::string& serverText, int64_t value) = 0;
    virtual void onPeriodNotice4(int64_t time, int64_t value) = 0;
    virtual void onProfileChanged(const StreamProfile* profile) = 0;
    // A further manifest asked for with loadManifest finished loading: its handle (-1 on
    // failure) and the duration of its presentation in ns.
    virtual void onManifestLoad(int32_t, int32_t, int32_t, int64_t) {}
};

}  // namespace mediasdk
