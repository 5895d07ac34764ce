#include "mediasdk/manifest/progressive/CompletionSink.h"

namespace mediasdk {

void CompletionSink::report(int32_t status) {
    m_status.store(status);
    m_event.set();
}

int32_t CompletionSink::wait() {
    m_event.wait(kernel::kWaitForever);
    return m_status.load();
}

}  // namespace mediasdk
