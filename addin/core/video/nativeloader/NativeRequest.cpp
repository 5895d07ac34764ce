#include "core/video/nativeloader/NativeRequest.h"

#include <algorithm>
#include <cstring>

#include "core/video/nativeloader/NativeLoaderManager.h"
#include "mediasdk/net/HeaderCollection.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/net/URLComponents.h"

namespace {
std::string AsString(const mediasdk::kernel::ASCIIString& s) { return std::string(s.c_str(), s.length()); }
}  // namespace

NativeRequest::NativeRequest(NativeLoaderManager* manager, std::string requestedUrl, bool policyFile)
    : url(std::move(requestedUrl)), isPolicyFile(policyFile), m_manager(manager) {}

NativeRequest::~NativeRequest() {
    // Cancelling joins the reader's worker, so nothing calls back into a request that went.
    if (m_reader) m_reader->cancel();
}

bool NativeRequest::Start(mediasdk::HttpReader* reader, const mediasdk::RequestHandle& request) {
    m_reader.reset(reader);
    return m_reader && m_reader->start(request) == 0;
}

void NativeRequest::response(mediasdk::HttpReader*, const mediasdk::ResponseHandle& answer) {
    status = answer->status();
    const std::string length = AsString(answer->headers()->getById(mediasdk::kHeaderContentLength));
    char* end = nullptr;
    const long long value = std::strtoll(length.c_str(), &end, 10);
    expectedLength = end != length.c_str() && value > 0 ? value : 0;
    contentType = AsString(answer->headers()->getById(mediasdk::kHeaderContentType));
}

void NativeRequest::redirected(mediasdk::HttpReader*, const mediasdk::URLHandle& to, bool) {
    if (!to) return;
    const mediasdk::kernel::UTF8String text = to->text();
    std::string target(text.c_str(), text.length());
    if (target != url) finalUrl = std::move(target);
}

uint8_t* NativeRequest::GetWriteBuffer(int64_t n, int32_t* room) {
    *room = 0;
    if (n <= 0 || received + n > NativeLoaderManager::kMaxBodyBytes) return nullptr;
    if (received + n > m_capacity - 1) {
        // Room for the whole announced body at once, and one spare byte for the closing NUL.
        const int64_t wanted = std::min(std::max(expectedLength, received + n), NativeLoaderManager::kMaxBodyBytes) + 1;
        const int64_t capacity = std::max(m_capacity << growShift, wanted);
        auto grown = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
        if (keepOnGrow && received > 0) std::memcpy(grown.get(), m_buffer.get(), static_cast<size_t>(received));
        m_buffer = std::move(grown);
        m_capacity = capacity;
    }
    *room = static_cast<int32_t>(std::min(n, m_capacity - 1 - received));
    return m_buffer.get() + received;
}

uint8_t* NativeRequest::writeBuffer(mediasdk::HttpReader*, int64_t pending, int32_t* length) {
    uint8_t* at = GetWriteBuffer(std::min<int64_t>(pending, 1 << 20), length);
    // A body past the limit ends the request as a failure.
    if (at == nullptr && received + pending > NativeLoaderManager::kMaxBodyBytes) {
        Complete(false);
        if (m_reader) m_reader->cancel();
    }
    return at;
}

const char* NativeRequest::Text() {
    if (m_capacity == 0) {
        m_buffer = std::make_unique<uint8_t[]>(1);
        m_capacity = 1;
    }
    m_buffer[static_cast<size_t>(received)] = 0;
    return reinterpret_cast<const char*>(m_buffer.get());
}

void NativeRequest::Complete(bool success) {
    {
        std::lock_guard<std::mutex> hold(m_manager->m_requestLock);
        if (hasCompleted) return;
        succeeded = success;
        hasCompleted = true;
    }
    if (m_manager->m_completionWake) m_manager->m_completionWake();
}
