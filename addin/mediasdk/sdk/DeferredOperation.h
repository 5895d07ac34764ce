#pragma once

#include <functional>
#include <utility>

#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// A call a suspended player keeps for its restore: the core's operation with a copy of its
// arguments, bound at capture. Counted; the core's list holds one reference.
class DeferredOperation final : public KSDKCounted<KSDKCountedObject> {
public:
    explicit DeferredOperation(std::function<int32_t()> call) : m_call(std::move(call)) {}
    int32_t invoke() { return m_call(); }

private:
    std::function<int32_t()> m_call;
};

}  // namespace mediasdk
