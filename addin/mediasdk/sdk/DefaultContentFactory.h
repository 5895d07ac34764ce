#pragma once

#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/SignallingFactories.h"

namespace mediasdk {

// The content factory a player uses when its item configuration names none. Its resolvers and
// generators are the ad-signalling library's, chosen by the item's configuration (custom ranges,
// ad-server settings, JSON metadata, the test resolver); where that library has not installed
// its makers (KSDK::setSignallingFactories) the lists are empty and an item has no ads.
class DefaultContentFactory final : public KSDKCounted<KSDKWithUserData<ContentFactory>> {
public:
    DefaultContentFactory() = default;

    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentFactory); }
    int32_t retrieveResolvers(MediaPlayerItem* item, ContentResolverList** out) override;
    int32_t retrieveOpportunityGenerators(MediaPlayerItem* item, OpportunityGeneratorList** out) override;

private:
    KeptResolver m_kept;
};

}  // namespace mediasdk
