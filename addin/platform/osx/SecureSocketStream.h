#pragma once
// The data stream of a secure socket: what the platform socket reports on its thread goes to it,
// and from it, through the player's queue, to its client (the script object's side) on the
// player's thread. The queue drops the events of a socket marked deleted, so a closed stream's
// client hears nothing more. The
// platform socket owns the stream and deletes it in its destructor; the stream keeps its pointer
// to the socket after a close, so that a late step sees the deleted mark and does nothing.

#include <cstddef>
#include <cstdint>

class StreamPlatformSecureSocket;

// The script object's side of a stream; called on the player's thread only.
class SecureSocketStreamClient {
public:
    virtual void SetConnectionResult(int32_t result) = 0;
    virtual void OnConnectResult(bool failed) = 0;
    virtual void OnReceive(bool failed, const uint8_t* bytes, size_t length) = 0;
    virtual void OnClosed() = 0;
    virtual void OnOutputProgress(uint32_t pending, uint32_t total) = 0;

protected:
    ~SecureSocketStreamClient() = default;
};

class SecureSocketStream {
public:
    explicit SecureSocketStream(SecureSocketStreamClient* client) : m_client(client) {}
    // The plain stream's close: the socket is closed once more and marked deleted when it is not
    // yet, then forgotten.
    virtual ~SecureSocketStream();
    SecureSocketStream(const SecureSocketStream&) = delete;
    SecureSocketStream& operator=(const SecureSocketStream&) = delete;

    // Lets go of the client, closes the platform socket and marks it deleted (once).
    virtual void Close();

    // The socket's events, on its thread: each is queued for the player's thread.
    virtual bool OnConnectResult(bool failed);
    virtual bool OnReceive(bool failed, const uint8_t* bytes, size_t length);
    virtual bool OnClosed();
    virtual bool OnOutputProgress(uint32_t pending, uint32_t total);

    void SetPlatformSocket(StreamPlatformSecureSocket* socket) { m_socket = socket; }
    StreamPlatformSecureSocket* platformSocket() const { return m_socket; }
    SecureSocketStreamClient* client() const { return m_client; }

    // On the player's thread: the event in the client, when one is attached.
    enum EventKind { kConnectResult, kReceive, kClosed, kOutputProgress };
    void Deliver(EventKind kind, bool failed, const uint8_t* bytes, size_t length, uint32_t pending, uint32_t total);

private:
    bool Post(EventKind kind, bool failed, const uint8_t* bytes, size_t length, uint32_t pending, uint32_t total);
    void CloseSocket();

    SecureSocketStreamClient* m_client;  // the player's thread only
    StreamPlatformSecureSocket* m_socket = nullptr;
};
