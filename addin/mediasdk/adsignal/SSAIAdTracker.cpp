#include "mediasdk/adsignal/SSAIAdTracker.h"

namespace mediasdk {

bool SSAIAdTracker::addMarker(const MetadataInterface& cue) {
    std::lock_guard<std::mutex> lock(m_lock);
    SSAIMarker* record = m_parser.processMarker(cue);
    if (record == nullptr) return false;
    m_records.push_back(record);
    return true;
}

void SSAIAdTracker::setNetworkOwner(SessionOwner* owner) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_parser.setNetworkOwner(owner);
}

void SSAIAdTracker::setMarkerTime(double ms) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_parser.setContentPlayhead(ms);
}

AdBreak* SSAIAdTracker::adBreakFor(const kernel::UTF8String& id) {
    std::lock_guard<std::mutex> lock(m_lock);
    SSAIMarker* record = m_parser.findMarker(id, VastParser::BreakStart);
    return record != nullptr ? record->adBreak.get() : nullptr;
}

Ad* SSAIAdTracker::adFor(const kernel::UTF8String& id) {
    std::lock_guard<std::mutex> lock(m_lock);
    SSAIMarker* record = m_parser.findMarker(id, VastParser::AdStart);
    return record != nullptr ? record->ad.get() : nullptr;
}

SSAIMarker* SSAIAdTracker::recordOfLocked(const AdBreak* adBreak, const Ad* ad) const {
    for (SSAIMarker* record : m_records) {
        if (ad != nullptr && record->ad.get() == ad) return record;
        if (ad == nullptr && adBreak != nullptr && record->adBreak.get() == adBreak) return record;
    }
    return nullptr;
}

void SSAIAdTracker::adBreakStarted(AdBreak* adBreak) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_parser.fireEvent(recordOfLocked(adBreak, nullptr), VastParser::BreakStart);
}

void SSAIAdTracker::adStarted(AdBreak*, Ad* ad) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (ad != nullptr) m_parser.fireEvent(recordOfLocked(nullptr, ad), VastParser::AdStart);
}

void SSAIAdTracker::adCompleted(AdBreak*, Ad* ad) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (ad != nullptr) m_parser.fireEvent(recordOfLocked(nullptr, ad), VastParser::AdComplete);
}

void SSAIAdTracker::adBreakCompleted(AdBreak* adBreak) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_parser.fireEvent(recordOfLocked(adBreak, nullptr), VastParser::BreakEnd);
}

void SSAIAdTracker::adProgress(Ad* ad, double percent) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (ad != nullptr) m_parser.updateProgress(recordOfLocked(nullptr, ad), percent);
}

}  // namespace mediasdk
