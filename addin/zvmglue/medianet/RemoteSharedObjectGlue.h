#pragma once
// Remote shared objects of scripts: SharedObject.getRemote over the core's RemoteSharedObject,
// bound to a server through the link of a connected NetConnection. Names that script marks
// (setProperty, setDirty) are sent as change requests at the object's rate from the idle step;
// the server's events update the script's data object and arrive as "sync" events with their
// change list, its status as "netStatus", its send messages as calls on the client.
//
// A NetConnection connected to a server carries the objects' messages (ScriptConnectionLink); a
// provider set on the binding stands in for it where a test plays the server itself
// (SetServerLinkProvider).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sharedobject/RemoteSharedObject.h"

class PlayerZvmCore;
class ScriptConnection;
class SharedObjectObject;
class SharedObjectStore;
struct LocalSharedObject;
class ZvmObject;

// A connection to a server as a remote shared object uses it.
class SharedObjectServerLink {
public:
    virtual ~SharedObjectServerLink() = default;
    // The connection's URL (its server path names the objects it serves) and object encoding.
    virtual std::string Url() = 0;
    virtual uint32_t ObjectEncoding() = 0;
    // The connection's clock in milliseconds.
    virtual double Now() = 0;
    virtual void SendSharedObjectMessage(const std::vector<uint8_t>& body, uint8_t messageType) = 0;
};

// One script remote shared object: the core object and the script object it reports to. Plain
// memory owned by the host's remote list; the script object points at it until either goes.
class RemoteSharedObjectLink final : public RemoteSharedObject::Peer {
public:
    RemoteSharedObjectLink(PlayerZvmCore* host, SharedObjectObject* object, std::string name, std::string uri,
                           bool persistent, bool secure, double frameInterval);
    ~RemoteSharedObjectLink() override;

    RemoteSharedObject& remote() { return m_remote; }
    SharedObjectObject* object() const { return m_object; }
    SharedObjectServerLink* server() const { return m_server; }
    const std::string& name() const { return m_name; }
    const std::string& uri() const { return m_uri; }
    bool persistent() const { return m_persistent; }
    bool secure() const { return m_secure; }
    // The object was asked for with a local path (a copy on disk).
    bool localCopy() const { return m_localCopy; }
    void SetLocalCopy(bool on) { m_localCopy = on; }
    // The copy on disk (".sor", ".ssr") of an object asked for with a local path, or null.
    LocalSharedObject* copy() const { return m_copy; }
    void SetCopy(LocalSharedObject* copy) { m_copy = copy; }
    // Writes the properties with their states into the copy: a flush result of the store.
    int32_t FlushCopy(SharedObjectStore* store, bool mayAsk, double minDiskSpace);
    void ObjectGone() { m_object = nullptr; }

    // Binds to the server (closing a previous binding first); false when the link's path is not
    // the object's.
    bool Connect(SharedObjectServerLink* server, const std::string* parameter);
    void Close();
    // The server link went: what was sent and not confirmed is sent again after a new connect.
    void Disconnected() {
        m_remote.Disconnect();
        m_server = nullptr;
    }
    // The script value of a name in data, as a change to send.
    void MarkDirty(const std::string& name);

    // ---- RemoteSharedObject::Peer.
    void SendMessage(const std::vector<uint8_t>& body, uint8_t messageType) override;
    void OnSync(const std::vector<RemoteSharedObject::SyncInfo>& changes) override;
    void OnStatus(const std::string& code, const std::string& level) override;
    void OnHandler(const std::string& handler, const std::vector<std::shared_ptr<SolValue>>& arguments) override;

private:
    PlayerZvmCore* m_host;
    SharedObjectObject* m_object;
    SharedObjectServerLink* m_server = nullptr;
    std::string m_name;
    std::string m_uri;
    bool m_persistent;
    bool m_secure;
    bool m_localCopy = false;
    LocalSharedObject* m_copy = nullptr;
    RemoteSharedObject m_remote;
};

// The stand-in for the network binding: the server link of a script NetConnection, or null when
// it is not connected.
using SharedObjectServerLinkProvider = std::function<SharedObjectServerLink*(ZvmObject* netConnection)>;
void SetServerLinkProvider(PlayerZvmCore* host, SharedObjectServerLinkProvider provider);
SharedObjectServerLink* FindServerLink(PlayerZvmCore* host, ZvmObject* netConnection);

// A shared-object message the server sent over a link: handed to the objects bound to it.
void DeliverSharedObjectMessage(PlayerZvmCore* host, SharedObjectServerLink* server, const uint8_t* body, size_t length,
                                uint8_t messageType);
// The idle step's work: every bound object sends its changes when they are due.
void SendRemoteSharedObjectChanges(PlayerZvmCore* host);
// The server link went: its objects are to send what was not confirmed again.
void ServerLinkClosed(PlayerZvmCore* host, SharedObjectServerLink* server);
// A script connection's side of its objects: the server's message it received, and its end (closed,
// failed, or dropped by script), after which what was sent and not confirmed is to be sent again.
void ScriptConnectionSharedObjectMessage(ScriptConnection* connection, const std::vector<uint8_t>& body,
                                         uint8_t messageType);
void ScriptConnectionGone(ScriptConnection* connection);
// The host's remote objects, and their end with it.
RemoteSharedObjectLink* FindRemoteSharedObject(PlayerZvmCore* host, const std::string& name, const std::string& uri,
                                               bool persistent, bool secure);
void AddRemoteSharedObject(PlayerZvmCore* host, RemoteSharedObjectLink* link);
void TeardownRemoteSharedObjects(PlayerZvmCore* host);
// Writes the local copies of the host's remote objects, without asking (the host's teardown).
void FlushRemoteCopies(PlayerZvmCore* host, SharedObjectStore* store);
