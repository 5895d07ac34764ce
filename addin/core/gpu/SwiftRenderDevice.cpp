#include "core/gpu/SwiftRenderDevice.h"

void SwiftCounted::Release() {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}
