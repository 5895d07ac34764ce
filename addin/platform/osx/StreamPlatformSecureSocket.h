#pragma once
// The platform secure socket of a script socket's stream: it passes its four events on to the
// stream, unchanged, and owns the stream.

#include "platform/osx/PlatformSecureSocket.h"

class SecureSocketStream;

class StreamPlatformSecureSocket : public PlatformSecureSocket {
public:
    explicit StreamPlatformSecureSocket(CorePlayer* player) : PlatformSecureSocket(player) {}
    // Ends the connect thread first, so no event reaches the stream on its way out; then deletes
    // the stream.
    ~StreamPlatformSecureSocket() override;

    void SetStream(SecureSocketStream* stream) { m_stream = stream; }
    SecureSocketStream* stream() const { return m_stream; }

    bool OnConnectFinished(bool failed) override;
    bool OnPeerClosed() override;
    bool OnOutputProgress(uint32_t pending, uint32_t total) override;
    bool OnDataReceived(bool failed, const uint8_t* bytes, size_t length) override;

private:
    SecureSocketStream* m_stream = nullptr;
};
