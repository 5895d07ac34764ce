#pragma once

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/VastModel.h"
#include "mediasdk/ads/ZandrelVastDocument.h"

namespace mediasdk {

// The ad-model creatives of one VAST ad: its linear creative (kind 1, with every media file, the
// click-through and the tracking records) and its companions (kind 8). Appended to out.
void convertVastAd(ZandretNetWorkerPool* pool, const VastAd* ad, CreativeList* out);

// The document the response resolution reads, made of the playable ads of list. New, one
// reference.
ZandrelVastDocument* buildVastDocument(ZandretNetWorkerPool* pool, VastAdList* list, const AdRequestSettings* settings);

// The built-in VAST document reader: ZandrelVastReader, then buildVastDocument.
bool readVastText(const kernel::UTF8String& text, ZandrelVastDocument** out, ZandretNetWorkerPool* pool = nullptr);

}  // namespace mediasdk
