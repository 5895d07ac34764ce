#pragma once
// Remote shared objects of legacy movies (SharedObject.getRemote): the core's RemoteSharedObject
// bound to a server through a legacy NetConnection. Legacy script changes data by plain
// assignment, so what it changed is found at each idle step by comparing data with the values
// the object last had from the server or sent it; the server's changes are written into data
// before onSync hears them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ActionInterpreter;
class ActionPlayer;
class LegacyConnection;
class ScriptObject;
struct NativeCallInfo;

// Native methods of class 2106 for remote objects: static 201 the lookup (name, uri,
// persistence, secure), 203 the creation (new object, name, uri, persistence, secure).
constexpr int64_t kLookupRemoteSharedObject = 201;
constexpr int64_t kCreateRemoteSharedObject = 203;

class LegacyRemoteSharedObject;

// The remote objects of one player, on its main thread.
class LegacyRemoteSharedObjects {
public:
    explicit LegacyRemoteSharedObjects(ActionPlayer* player);
    ~LegacyRemoteSharedObjects();
    LegacyRemoteSharedObjects(const LegacyRemoteSharedObjects&) = delete;
    LegacyRemoteSharedObjects& operator=(const LegacyRemoteSharedObjects&) = delete;

    // 201 and 203; false when the call is not theirs.
    bool DispatchStatic(ActionInterpreter* in, NativeCallInfo* call);
    // The instance methods of a remote object; false when `this` is none.
    bool DispatchInstance(ActionInterpreter* in, NativeCallInfo* call);
    // Each bound object sends what script changed when it is due; true while one is bound.
    bool Service();
    // The local copies written without asking (the player resets or goes).
    void WriteCopies();

    // A legacy connection's side: a message of the server, and its end.
    static void ConnectionMessage(LegacyConnection* connection, ActionPlayer* player, const std::vector<uint8_t>& body,
                                  uint8_t messageType);
    static void ConnectionGone(LegacyConnection* connection, ActionPlayer* player);
    // Whether a remote object is bound to the connection.
    static bool UsesConnection(const LegacyConnection* connection, ActionPlayer* player);

private:
    ActionPlayer* m_player;
    std::vector<std::unique_ptr<LegacyRemoteSharedObject>> m_objects;
};
