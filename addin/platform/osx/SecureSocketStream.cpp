#include "platform/osx/SecureSocketStream.h"

#include <vector>

#include "core/PlayerHost/AsyncTarget.h"
#include "platform/osx/StreamPlatformSecureSocket.h"

namespace {

// One event of the socket, with a copy of its bytes, run against the socket found again by id.
class SecureSocketStreamEvent final : public AsyncEvent {
public:
    SecureSocketStreamEvent(SecureSocketStream::EventKind kind, bool failed, const uint8_t* bytes, size_t length,
                            uint32_t pending, uint32_t total)
        : m_kind(kind), m_failed(failed), m_pending(pending), m_total(total) {
        if (bytes != nullptr) m_bytes.assign(bytes, bytes + length);
    }
    void Execute(AsyncTarget* target) override {
        SecureSocketStream* stream = static_cast<StreamPlatformSecureSocket*>(target)->stream();
        if (stream != nullptr) stream->Deliver(m_kind, m_failed, m_bytes.data(), m_bytes.size(), m_pending, m_total);
    }

private:
    SecureSocketStream::EventKind m_kind;
    bool m_failed;
    uint32_t m_pending;
    uint32_t m_total;
    std::vector<uint8_t> m_bytes;
};

}  // namespace

SecureSocketStream::~SecureSocketStream() {
    m_client = nullptr;
    CloseSocket();
    m_socket = nullptr;
}

void SecureSocketStream::Close() {
    m_client = nullptr;
    CloseSocket();
}

void SecureSocketStream::CloseSocket() {
    if (m_socket == nullptr) return;
    m_socket->Close();
    if (!m_socket->deleted()) m_socket->Delete();
}

bool SecureSocketStream::Post(EventKind kind, bool failed, const uint8_t* bytes, size_t length, uint32_t pending,
                              uint32_t total) {
    if (m_socket == nullptr || m_socket->deleted()) return false;
    m_socket->PostEvent(new SecureSocketStreamEvent(kind, failed, bytes, length, pending, total));
    return true;
}

bool SecureSocketStream::OnConnectResult(bool failed) { return Post(kConnectResult, failed, nullptr, 0, 0, 0); }

bool SecureSocketStream::OnReceive(bool failed, const uint8_t* bytes, size_t length) {
    return Post(kReceive, failed, bytes, length, 0, 0);
}

bool SecureSocketStream::OnClosed() { return Post(kClosed, false, nullptr, 0, 0, 0); }

bool SecureSocketStream::OnOutputProgress(uint32_t pending, uint32_t total) {
    return Post(kOutputProgress, false, nullptr, 0, pending, total);
}

void SecureSocketStream::Deliver(EventKind kind, bool failed, const uint8_t* bytes, size_t length, uint32_t pending,
                                 uint32_t total) {
    if (m_client == nullptr) return;
    switch (kind) {
    case kConnectResult:
        m_client->SetConnectionResult(m_socket->connectionResult());
        m_client->OnConnectResult(failed);
        break;
    case kReceive: m_client->OnReceive(failed, bytes, length); break;
    case kClosed: m_client->OnClosed(); break;
    case kOutputProgress: m_client->OnOutputProgress(pending, total); break;
    }
}
