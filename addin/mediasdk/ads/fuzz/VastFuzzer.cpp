#include <cstdint>
#include <cstdlib>

#include "mediasdk/ads/VastDocumentBuilder.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/CountedHold.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kernel::startup(0, nullptr, nullptr);
    return 0;
}

// The first byte picks the reader's settings and whether it reads the answer to a wrapper; the
// rest is the document. The list is asked for its ads and turned into the resolution's document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    AdRequestSettings settings;
    if (data[0] & 1) settings.validMimeTypes.push_back(kernel::UTF8String::fromCString("video/mp4"));
    if (data[0] & 2) settings.creativeRepackagingFormat = kernel::UTF8String::fromCString("video/webm");
    settings.creativeRepackagingEnabled = (data[0] & 4) != 0;
    SdkRef<VastAd> parent;
    if (data[0] & 8) {
        parent = SdkRef<VastAd>::adopt(held(new VastAd(kernel::UTF8String::fromCString("p"))));
        parent->wrapper = SdkRef<VastWrapper>::adopt(held(new VastWrapper));
        parent->wrapper->allowMultipleAds = kernel::UTF8String::fromCString((data[0] & 16) ? "false" : "true");
        parent->fallbackOnNoAd = (data[0] & 32) != 0;
    }
    SdkRef<ZandrelVastReader> reader =
        SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(&settings, parent.get())));
    const kernel::UTF8String text(uint64_t(size - 1), reinterpret_cast<const char*>(data + 1));
    SdkRef<VastAdList> list;
    const int32_t result = reader->read(text, list.slot());
    if (result != 0 && result != 1 && result != 3) std::abort();
    if ((result == 0) != bool(list)) std::abort();
    if (!list) return 0;
    for (const SdkRef<VastAd>& ad : list->getPlayableAds()) {
        for (const SdkRef<VastAdData>& inLine : ad->inLineList) {
            (void)chooseMediaFile(inLine->linear.get());
        }
        (void)ad->hasMediaOfType(settings.validMimeTypes);
    }
    while (list->takeFallbackAd()) {
    }
    SdkRef<ZandrelVastDocument> document =
        SdkRef<ZandrelVastDocument>::adopt(buildVastDocument(nullptr, list.get(), &settings));
    (void)document->pendingWrapperCount();
    (void)document->hasPlayableAd();
    return 0;
}
