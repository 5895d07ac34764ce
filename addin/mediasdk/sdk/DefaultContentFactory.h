#pragma once

#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// The content factory a player uses when its item configuration names none: it offers no ad
// resolvers, opportunity generators or custom ad handlers of its own.
class DefaultContentFactory final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    static constexpr int32_t kIdContentFactory = 15;

    DefaultContentFactory() = default;

    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentFactory); }
    int32_t interfaceId() const override { return kIdContentFactory; }
};

}  // namespace mediasdk
