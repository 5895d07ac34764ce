#pragma once
// A server-side ad tracker for tests: it knows the break "break-1" and the ads "ad-1" and "ad-2"
// (10 s each), and writes down what it is told.

#include <map>
#include <string>
#include <vector>

#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/ServerAdTracker.h"

namespace mediasdk {

class ScriptedServerAdTracker final : public ServerAdTracker {
public:
    ScriptedServerAdTracker() {
        auto* ads = new AdList;
        for (const char* id : {"ad-1", "ad-2"}) {
            Ad* ad = new Ad(kernel::UTF8String::fromCString(id), int32_t(AdType::LINEAR), false, AdAsset(), nullptr,
                            10000.0, nullptr, int32_t(AdInsertionType::SERVER_INSERTED), false, false);
            m_ads[id] = holdReference(ad);
            (void)ads->appendElement(ad);
        }
        m_break = holdReference(new AdBreak(ads, nullptr, int32_t(AdInsertionType::SERVER_INSERTED)));
    }
    bool addMarker(const MetadataInterface& cue) override {
        markers.push_back(cue.getValue(kernel::UTF8String::fromCString("ID")).c_str());
        return true;
    }
    void setMarkerTime(double ms) override { markerTimes.push_back(ms); }
    AdBreak* adBreakFor(const kernel::UTF8String& id) override {
        return std::string(id.c_str() ? id.c_str() : "") == "break-1" ? m_break.get() : nullptr;
    }
    Ad* adFor(const kernel::UTF8String& id) override {
        const auto it = m_ads.find(id.c_str() ? id.c_str() : "");
        return it == m_ads.end() ? nullptr : it->second.get();
    }
    void adBreakStarted(AdBreak*) override { calls.push_back("breakStarted"); }
    void adStarted(AdBreak*, Ad* ad) override { calls.push_back(std::string("adStarted ") + ad->id().c_str()); }
    void adCompleted(AdBreak*, Ad* ad) override { calls.push_back(std::string("adCompleted ") + ad->id().c_str()); }
    void adBreakCompleted(AdBreak*) override { calls.push_back("breakCompleted"); }
    void adProgress(Ad*, double) override {}

    std::vector<std::string> markers;
    std::vector<double> markerTimes;
    std::vector<std::string> calls;

private:
    SdkRef<AdBreak> m_break;
    std::map<std::string, SdkRef<Ad>> m_ads;
};

}  // namespace mediasdk
