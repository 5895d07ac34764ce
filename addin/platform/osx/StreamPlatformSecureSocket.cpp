#include "platform/osx/StreamPlatformSecureSocket.h"

#include "platform/osx/SecureSocketStream.h"

StreamPlatformSecureSocket::~StreamPlatformSecureSocket() {
    StopThread();
    delete m_stream;
    m_stream = nullptr;
}

bool StreamPlatformSecureSocket::OnConnectFinished(bool failed) { return m_stream->OnConnectResult(failed); }

bool StreamPlatformSecureSocket::OnPeerClosed() { return m_stream->OnClosed(); }

bool StreamPlatformSecureSocket::OnOutputProgress(uint32_t pending, uint32_t total) {
    return m_stream->OnOutputProgress(pending, total);
}

bool StreamPlatformSecureSocket::OnDataReceived(bool failed, const uint8_t* bytes, size_t length) {
    return m_stream->OnReceive(failed, bytes, length);
}
