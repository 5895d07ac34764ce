#pragma once

#include <string>
#include <vector>

#include "mediasdk/adsignal/SSAINetWorker.h"
#include "mediasdk/adsignal/SSAIRecords.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/XmlDomDocument.h"

namespace mediasdk {

// The tracker of server-stitched ads: marker cues become records, and the player's marker
// events fire their beacons. A beacon's URL gets its macros replaced, a log line, and goes out as
// a background GET on the tracker's own worker. One thread at a time: the player core's.
class VastParser {
public:
    // Creates and starts the worker.
    VastParser();
    ~VastParser() = default;
    VastParser(const VastParser&) = delete;
    VastParser& operator=(const VastParser&) = delete;

    void PingURL(const kernel::UTF8String& url);
    // A beacon URL as the log shows it: user information and every query and fragment value
    // masked, since tracking URLs carry session tokens.
    static std::string maskedForLog(const std::string& url);
    // "[timestamp]", "[ERRORCODE]", "[CONTENTPLAYHEAD]", "[CACHEBUSTING]" and "[ASSETURI]", in
    // that order, each at its first occurrence only.
    kernel::UTF8String expandMacros(const kernel::UTF8String& url) const;

    enum MarkerEventKind : int32_t { BreakStart = 0, BreakEnd = 1, AdStart = 2, AdComplete = 3 };

    // One "#EXT-X-MARKER" cue (its TYPE, DATA, DURATION and ID) into a new record; null, and
    // nothing kept, when DATA decodes to no byte.
    SSAIMarker* processMarker(const MetadataInterface& cue);
    // The oldest record of that id, or null; kind is not looked at.
    SSAIMarker* findMarker(const kernel::UTF8String& id, int kind) const;
    void fireEvent(SSAIMarker* marker, int kind);
    void updateProgress(SSAIMarker* marker, double percent);

    void setContentPlayhead(double ms) { m_contentPlayheadMs = ms; }
    // The player's session owner, so beacons travel through the player's session.
    void setNetworkOwner(SessionOwner* owner) { m_worker.setSessionOwner(owner); }

    // The fragment's VMAP break entries {url, event}, in document order.
    static void readBreakEntries(XmlDomDocument& document, SSAIList<SSAITrackingEvent>* entries);
    // The fragment's VAST ads, appended to the marker's.
    void readVastPart(XmlDomDocument& document, SSAIMarker* marker);

    // Every child (elements and texts) whose name is name, after what list holds.
    static void childrenNamed(XmlDomNode* node, const char* name, std::vector<XmlDomNode*>* list);
    void readAds(SSAIMarker* marker);
    static void readAdContent(XmlDomNode* node, SSAIAd* ad);
    static std::unique_ptr<SSAILinear> readLinear(XmlDomNode* node);
    static std::unique_ptr<SSAICompanionAds> readCompanionAds(XmlDomNode* node);

private:
    void fireLinearEvents(SSAIMarker* marker, const char* name);
    void fireBreakEvents(SSAIMarker* marker, const char* name);

    // The worker goes first, so no beacon is sent from a record that is gone.
    std::unique_ptr<XmlDomDocument> m_document;
    std::vector<std::unique_ptr<SSAIMarker>> m_markers;
    SSAIMarker* m_currentPod = nullptr;
    int32_t m_nextAdNumber = 9000;
    SSAINetWorker m_worker;
    // The Ad elements of the fragment being read and the walk's cursor.
    std::vector<XmlDomNode*> m_adElements;
    size_t m_adCursor = 0;
    double m_contentPlayheadMs = 0;
};

// text with the first occurrence of macro replaced by value; unchanged without one.
kernel::UTF8String replaceFirst(const kernel::UTF8String& text, const kernel::UTF8String& macro,
                                const kernel::UTF8String& value);
// The playhead as "hh:mm:ss:mmm", hours modulo 24.
kernel::UTF8String formatContentPlayhead(double ms);

}  // namespace mediasdk
