#pragma once

#include <cstdint>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/VastRequest.h"
#include "mediasdk/ads/ZandrelAdResponse.h"
#include "mediasdk/ads/ZandrelVmapReader.h"

namespace mediasdk {

class ZandrelResponseResolver;

// Downloads the VMAP document of a response's VMAP wrapper ad, reads its linear breaks and puts
// them in place of the response's linear breaks, then lets the resolver go on. The pool, the
// context, the request settings, the response and the resolver must outlive the download. The resolver is not counted
// here: it holds the pool, and its last release must not happen on one of the pool's threads.
class VmapDownloader final : public VastObject {
public:
    static constexpr int64_t kTimeoutMs = 20000;

    // requestSettings (may be null) is the request's record: it names the entry being read, and
    // its switches let the download take the stored VMAP text instead of fetching, or store
    // what it fetched.
    VmapDownloader(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, ZandrelResponseResolver* resolver,
                   AdRequestSettings* requestSettings = nullptr);
    ~VmapDownloader() override;
    bool answersId(int32_t) const override { return false; }
    int32_t interfaceId() const override { return 0; }

    // Whether some ad of the response is a wrapper whose adSystem is "VMAP".
    static bool hasVmapWrapper(const ZandrelAdResponse* response);
    // Fetches the ad's tag; the resolver hears continueResolution or failResolution once.
    void start(ZandrelAdResponse* response, ZandrelAd* vmapAd, int64_t timeoutMs = kTimeoutMs);

    // The linear breaks of the read VMAP breaks, one per start time in the order first met (an
    // empty pre-roll break first when the document has none): one slot per VMAP break, one group
    // per playable VAST ad; a pre-roll request keeps the VMAP tracking of the break at 0 only.
    static AdBreakList* buildBreaks(AdNetworkWorkerPool* pool, ZandrelRequestContext* context,
                                    const VmapBreakList& breaks);

    // The new breaks keep what the response said of its earlier breaks' slots (their submission,
    // shared head and set values): position by position, a new break without slots takes the
    // earlier break's, and breaks beyond the earlier ones take the first earlier slot's data.
    static void carryOverPlacementData(AdBreakList* newBreaks, const AdBreakListSnapshot* earlier);

    void onDocument(const kernel::UTF8String& text);
    void onFailure(int32_t code);
    // One ad tag of the breaks has been fetched (list null when it gave nothing); on the strand.
    void onTagDone(VmapAdBreak* adBreak, size_t sourceIndex, VastAdList* list);

private:
    void finish();

    VmapBreakList m_breaks;
    int32_t m_tagsOutstanding = 0;
    AdNetworkWorkerPool* m_pool;
    ZandrelRequestContext* m_context;
    ZandrelResponseResolver* m_resolver;
    ZandrelAdResponse* m_response = nullptr;
    AdRequestSettings* m_requestSettings;
    // The readers' own record: the document and its tags are read with default settings.
    AdRequestSettings m_settings;
};

}  // namespace mediasdk
