#pragma once
// Socket: a script's raw TCP connection with typed reads and writes. One SocketConnection per
// connect attempt stands between the script object and its PlatformSocket; it owns the received
// bytes not yet read (at most kInputLimit; the platform socket holds back the rest, so a peer that
// floods waits for the script) and turns the socket's notices into the object's events on the
// script thread (DeliverSocketNotices, from the player's idle step).

#include <cstdint>
#include <string>
#include <vector>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/DataIOBase.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class PlatformSocket;
class PlayerZvmCore;
class SocketConnection;
class String;

// What the policy check needs of the code that called connect, kept for the attempt by name
// that may follow a failed pinned connection.
struct SocketRequestor {
    std::string url;
    std::string actualUrl;
    int32_t sandboxType = 0;
    bool exactDomain = true;
    bool systemDomain = false;
};

class SocketObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kNoConnection = 2002;
    static constexpr int32_t kIOErrorId = 2031;

    SocketObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~SocketObject() override;

    SocketConnection* connection() const { return m_connection; }
    // The connection, or IOError 2002.
    SocketConnection* RequireConnection();
    void InternalConnect(String* host, int32_t port);
    // retry: the attempt by name after a connection to the pinned address failed.
    void OpenConnection(const char* host, int32_t port, bool retry);
    const SocketRequestor& requestor() const { return m_requestor; }
    void InternalClose();

    // The record's events.
    void OnConnect();
    void OnSocketData(uint32_t count);
    void OnClose();
    void OnOutputProgress(uint32_t pending, uint32_t total);
    void OnIOError();
    // The administrator's socket settings refused the host: "securityError" 2048 at once.
    void OnSecurityError(const std::string& host, int32_t port);

    void ClearConnection(bool failed) {
        m_connection = nullptr;
        m_failed = failed;
    }
    bool failed() const { return m_failed; }
    int32_t endian() const { return m_endian; }
    void setEndian(int32_t endian);
    int32_t objectEncoding() const { return m_objectEncoding; }
    void setObjectEncoding(int32_t encoding);
    int32_t nestedObjectCalls = 0;

private:
    void Dispatch(const char* type);
    SocketConnection* m_connection = nullptr;
    SocketRequestor m_requestor;
    bool m_failed = false;
    int32_t m_endian = 0;
    int32_t m_objectEncoding = 3;
#define SOCKET_OBJECT_FIELDS(F) F(zvm::RCMember<String>, m_hostName)
    ZVM_GC_FIELDS(EventDispatcherObject, SOCKET_OBJECT_FIELDS)
};

// One connect attempt: the platform socket, the received bytes and the data interface that the
// typed reads and writes use. Plain memory; its owner link is cleared when it detaches.
class SocketConnection final : public DataInput, public DataOutput {
public:
    static constexpr size_t kInputLimit = 1 << 20;

    explicit SocketConnection(SocketObject* owner);
    ~SocketConnection() override;

    SocketObject* owner() const { return m_owner; }
    PlatformSocket* platformSocket() const { return m_socket; }
    // 0 new, 2 connecting to the address the policy check pinned, 3 connecting by host name.
    static constexpr int32_t kNew = 0;
    static constexpr int32_t kPinned = 2;
    static constexpr int32_t kByName = 3;

    // Asks the player's policy check for host and port; the connection starts once it allows.
    // False when the connection could not start.
    bool BeginConnect(const char* host, int32_t port, bool retry);
    void OnPolicyResult(bool allowed, const std::string& address);
    int32_t state() const { return m_state; }
    const std::string& pinnedAddress() const { return m_pinnedAddress; }
    // Drops the owner and closes the socket without notice; the record goes once no delivery
    // uses it.
    void Detach();
    bool failed() const { return m_failed; }
    void MarkTimedOut() { m_timedOut = true; }
    // Takes the socket's notices and runs the owner's events for them.
    void Deliver();
    // The end of a connection attempt: a failure retries by name after a pinned address, else
    // reports the I/O error.
    void OnConnectResult(bool failed);
    size_t inputCount() const { return m_input.size() - m_inputRead; }

    // ---- DataInput / DataOutput.
    Toplevel* toplevel() const override;
    ZvmCore* core() const override;
    uint32_t available() override { return static_cast<uint32_t>(inputCount()); }
    void read(void* destination, uint32_t count) override;
    const uint8_t* peekAvailable() override { return inputCount() > 0 ? m_input.data() + m_inputRead : nullptr; }
    void write(const void* source, uint32_t count) override;

private:
    void PullReceived();
    static SocketConnection* WithId(uint64_t id);
    SocketObject* m_owner;
    uint64_t m_id;
    PlatformSocket* m_socket;
    ZvmCore* m_core;
    std::string m_host;
    int32_t m_port = 0;
    int32_t m_state = kNew;
    std::string m_pinnedAddress;
    std::vector<uint8_t> m_input;
    size_t m_inputRead = 0;
    bool m_timedOut = false;
    bool m_failed = false;
    bool m_peerClosed = false;
};

class SocketClass final : public ClassClosure {
public:
    explicit SocketClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// Runs the events of every socket's notices that arrived since the last call, on the script
// thread; each event's script errors are reported as uncaught. Answers the number of records
// still connecting or connected.
int32_t DeliverSocketNotices(PlayerZvmCore* host);
