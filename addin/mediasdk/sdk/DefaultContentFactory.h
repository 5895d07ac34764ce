#pragma once

#include "mediasdk/sdk/ContentFactory.h"

namespace mediasdk {

// The content factory a player uses when its item configuration names none: it offers no ad
// resolvers or opportunity generators of its own, so an item without one has no ads to resolve.
class DefaultContentFactory final : public KSDKCounted<KSDKWithUserData<ContentFactory>> {
public:
    DefaultContentFactory() = default;

    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentFactory); }
    int32_t retrieveResolvers(MediaPlayerItem*, ContentResolverList** out) override { return emptyList(out); }
    int32_t retrieveOpportunityGenerators(MediaPlayerItem*, OpportunityGeneratorList** out) override {
        return emptyList(out);
    }

private:
    template <typename T>
    static int32_t emptyList(KSDKObjectList<T>** out) {
        if (out == nullptr) return kSDKNullPointer;
        *out = new KSDKObjectList<T>;
        (*out)->addRef();
        return kSDKSuccess;
    }
};

}  // namespace mediasdk
