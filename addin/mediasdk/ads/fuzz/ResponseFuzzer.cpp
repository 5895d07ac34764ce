#include <cstdint>
#include <cstdlib>

#include "mediasdk/ads/ZandrelAdResponse.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/CountedHold.h"

using namespace mediasdk;

namespace {

// Everything a reader of the model touches: breaks, slots, groups, references, their ads and
// creatives, with the media file choice and the asset references that ads resolve.
void walk(ZandrelAdResponse& response) {
    AdBreakListSnapshot* breaks = nullptr;
    response.linearBreaks(0, &breaks);
    for (uint32_t b = 0; breaks && b < breaks->count(); ++b) {
        ZandrelAdBreak* adBreak = (*breaks)[b];
        if (adBreak->nonlinear != 0) std::abort();
        KSDKObjectList<ZandrelSlotPar>* groups = nullptr;
        adBreak->collectAdGroups(&groups);
        for (uint32_t g = 0; groups && g < groups->count(); ++g) {
            const KSDKObjectList<ZandrelAdRef>* refs = (*groups)[g]->refs;
            for (uint32_t r = 0; r < refs->count(); ++r) {
                const ZandrelAdRef* ref = (*refs)[r];
                if (ref->creatives && ref->ad == nullptr) std::abort();
                if (ref->selected && ref->selected->contentType != ref->nonlinear) std::abort();
            }
        }
        if (groups) groups->release();
    }
    if (breaks) breaks->release();
    response.adsById()->table().forEach([](const kernel::UTF8String&, ZandrelAd* ad) {
        for (uint32_t c = 0; c < ad->creatives->count(); ++c) {
            ZandrelCreative* creative = (*ad->creatives)[c];
            ZandrelMediaFile* chosen = nullptr;
            if (creative->choosePlayableMediaFile(&chosen) != (creative->mediaFiles->count() > 0)) std::abort();
            ZandrelCreative* found = ad->resolveAssetRef(creative->id);
            if (found) found->release();
        }
        ZandrelCreative* video = nullptr;
        ad->findVideoOrVpaidCreative(&video);
        drop(video);
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kernel::startup(0, nullptr, nullptr);
    return 0;
}

// The first byte picks the request kind; the rest is the ad server's answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ZandrelRequestContext context;
    context.requestKind = int32_t(data[0] % 5);
    ZandrelAdResponse response;
    const kernel::UTF8String text(uint64_t(size - 1), reinterpret_cast<const char*>(data + 1));
    const int32_t result = response.parse(nullptr, &context, text);
    if (result < 0 || result > 3) std::abort();
    walk(response);
    return 0;
}
