#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/decoding/EngineInterfaces.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

int32_t MediaDecoder::addRef() { return kernel::atomicIncrement(&m_references); }

int32_t MediaDecoder::release() {
    const int32_t left = kernel::atomicDecrement(&m_references);
    if (left != 0) return left;
    // Components the engine made leave its registry with their last reference.
    if (engine() != nullptr)
        engine()->destroyComponent(this);
    else
        delete this;
    return 0;
}

}  // namespace mediasdk
