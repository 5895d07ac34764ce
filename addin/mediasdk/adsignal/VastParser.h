#pragma once

#include "mediasdk/adsignal/SSAINetWorker.h"
#include "mediasdk/kernel/UTF8String.h"

// The tracker of server-stitched ads. So far its beacon side: tracking URLs get their macros
// replaced, a log line, and go out as background GETs on the tracker's own worker.
class VastParser {
public:
    // Creates and starts the worker.
    VastParser();
    ~VastParser() = default;
    VastParser(const VastParser&) = delete;
    VastParser& operator=(const VastParser&) = delete;

    void PingURL(const kernel::UTF8String& url);
    // "[timestamp]", "[ERRORCODE]", "[CONTENTPLAYHEAD]", "[CACHEBUSTING]" and "[ASSETURI]", in
    // that order, each at its first occurrence only.
    kernel::UTF8String expandMacros(const kernel::UTF8String& url) const;

    void setContentPlayhead(double ms) { m_contentPlayheadMs = ms; }
    // The player's session owner, so beacons travel through the player's session.
    void setNetworkOwner(SessionOwner* owner) { m_worker.setSessionOwner(owner); }

private:
    SSAINetWorker m_worker;
    double m_contentPlayheadMs = 0;
};

// text with the first occurrence of macro replaced by value; unchanged without one.
kernel::UTF8String replaceFirst(const kernel::UTF8String& text, const kernel::UTF8String& macro,
                                const kernel::UTF8String& value);
// The playhead as "hh:mm:ss:mmm", hours modulo 24.
kernel::UTF8String formatContentPlayhead(double ms);
