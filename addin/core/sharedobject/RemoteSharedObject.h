#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/sharedobject/SoMessage.h"
#include "core/sharedobject/SolFile.h"

// A shared object kept by a media server: the properties with their synchronisation states, the
// change requests it sends and the server's events it applies. The connection is the caller's:
// messages go out through the `Peer` and come in through HandleMessage.
class RemoteSharedObject {
public:
    // Synchronisation states of a property.
    static constexpr uint8_t kInStep = 0;
    static constexpr uint8_t kChanged = 1;
    static constexpr uint8_t kSent = 2;
    static constexpr uint8_t kSentAndChanged = 3;

    struct Property {
        std::string name;
        std::shared_ptr<SolValue> value;
        uint8_t state = kInStep;
        bool hidden = false;  // deleted here: a hidden undefined property until the server confirms
    };
    // One entry of the onSync change list.
    struct SyncInfo {
        std::string code;  // "change", "reject", "success", "delete", "clear"
        std::string name;
        std::shared_ptr<SolValue> oldValue;
    };
    // What the object tells its connection and its script. Called with no lock held.
    class Peer {
    public:
        virtual ~Peer() = default;
        virtual void SendMessage(const std::vector<uint8_t>& body, uint8_t messageType) = 0;
        virtual void OnSync(const std::vector<SyncInfo>& changes) = 0;
        virtual void OnStatus(const std::string& code, const std::string& level) = 0;
        virtual void OnHandler(const std::string& handler, const std::vector<std::shared_ptr<SolValue>>& arguments) = 0;
    };

    RemoteSharedObject(std::string name, Peer* peer, double frameInterval)
        : m_name(std::move(name)), m_peer(peer), m_sendInterval(frameInterval), m_frameInterval(frameInterval) {}

    // Sends the use event ("name?parameter" when a parameter is given).
    void Bind(const std::string* parameter, double now);
    void Set(const std::string& name, std::shared_ptr<SolValue> value);
    void Delete(const std::string& name);
    void SendChanges(bool force, double now);
    // A negative rate restores the frame interval; 0 stops the automatic sending.
    void SetFps(double fps, double now);
    void Send(const std::vector<std::shared_ptr<SolValue>>& arguments);
    void Close(double now);
    // The connection went: what was sent and not confirmed is to be sent again.
    void Disconnect();
    void HandleMessage(const SoMessage& message);
    // The properties of a local copy read back: what was changed or sent and not confirmed is to
    // be sent again; an undefined value is a deletion still to be confirmed.
    void Load(const std::vector<SolProperty>& stored);
    // The properties as a local copy stores them, with their states (deletions as undefined).
    std::vector<SolProperty> Snapshot() const;
    // The bytes a file of the object's present properties would take (0 without any).
    size_t StoredSize() const;

    const Property* Find(const std::string& name) const;
    const std::vector<Property>& properties() const { return m_properties; }
    bool bound() const { return m_bound; }
    bool connecting() const { return m_connecting; }
    bool awaitingAck() const { return m_awaitingAck; }
    bool dirty() const { return m_dirty; }
    uint32_t version() const { return m_version; }
    uint32_t flags = 0;
    bool useAmf3 = false;

private:
    Property* FindProperty(const std::string& name);
    void Post(std::vector<SoEvent> events);
    void MarkChanged(Property& property);

    std::string m_name;
    Peer* m_peer;
    std::vector<Property> m_properties;
    uint32_t m_version = 0;
    uint32_t m_reserved = 0;
    bool m_bound = false;
    bool m_connecting = true;
    bool m_awaitingAck = false;
    bool m_changed = false;
    bool m_dirty = false;
    double m_lastSendTime = 0;
    double m_sendInterval;
    double m_frameInterval;
};
