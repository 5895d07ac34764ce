#pragma once
// LocalConnection of legacy movies: connections to the other players of this machine through the
// local-connection block (core/lcexchangedata) and the player's managers of it
// (core/localconnection). A connection name is registered for the object's listener; sends are
// queued and leave one per idle tick, each answered by the object's onStatus; received calls are
// checked against the sender's domain (the object's own allowDomain decides where it has one)
// and made on the object.
//
// Everything runs on the player's main thread: the managers move messages from the player's idle
// step (LegacyLocalConnectionHost is one of its idle clients).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/CorePlayer/PlayerIdleClients.h"

class ActionInterpreter;
class ActionPlayer;
class LcSharedSegment;
class LocalConnectionManager;
class ScriptObject;
struct NativeCallInfo;

// Class 2200: 6 the constructor, 0 connect(name), 1 send(name, method, ...arguments), 2 close,
// 3 domain, 4 and 5 the isPerUser accessor. None raises a script error: bad calls answer false or
// nothing. A constructed object gets kind 46.
constexpr uint32_t kNativeLocalConnectionClass = 2200;
constexpr uint8_t kObjectLocalConnection = 46;

void LocalConnectionDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// What the object's listener does with a message taken from the block: the header read, the
// sender checked (the object's allowDomain asked), the arguments decoded and the object's method
// called. Nothing happens for an object that is no LocalConnection.
void ReceiveLegacyLocalConnectionMessage(ActionPlayer* player, ScriptObject* object, const uint8_t* bytes,
                                         size_t length);

// The blocks a player's managers use. By default the machine's shared block and this user's block;
// tests give keys and semaphore names of their own.
struct LegacyLocalConnectionConfig {
    // No block at all: connect and send answer false (fuzzed players keep off the machine's blocks).
    bool noBlocks = false;
    bool ownBlocks = false;
    key_t sharedKey = 0;
    std::string sharedSemaphore;
    key_t perUserKey = 0;
    std::string perUserSemaphore;
};

// The managers of one legacy player, one per block kind, made on first use. A listener and a
// queued message hold their object from collection while they last; when the host goes, every
// name it registered leaves the blocks and every queued message is dropped.
class LegacyLocalConnectionHost final : public PlayerIdleClient {
public:
    // Gives the player its blocks (before its first connect or send).
    static void Configure(ActionPlayer* player, const LegacyLocalConnectionConfig& config);
    static LegacyLocalConnectionHost* For(ActionPlayer* player);

    LegacyLocalConnectionHost(ActionPlayer* player, LegacyLocalConnectionConfig config);
    ~LegacyLocalConnectionHost() override;
    LegacyLocalConnectionHost(const LegacyLocalConnectionHost&) = delete;
    LegacyLocalConnectionHost& operator=(const LegacyLocalConnectionHost&) = delete;

    ActionPlayer* player() const { return m_player; }
    // The manager of the kind; made with its block when asked to create.
    LocalConnectionManager* Manager(bool perUser, bool create);
    // One tick of each manager: a message in for one of its listeners, one queued message out.
    // True while a manager has listeners or queued messages.
    bool Service() override;
    // Every name leaves the blocks and every queued message is dropped; the next connect or send
    // starts again (the player resets or goes).
    void CloseAll();

private:
    ActionPlayer* m_player;
    LegacyLocalConnectionConfig m_config;
    std::unique_ptr<LcSharedSegment> m_segments[2];
    std::unique_ptr<LocalConnectionManager> m_managers[2];
};
