#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/sdoactions/ScriptObjectHolds.h"
#include "core/sharedobject/SharedObjectNames.h"

class ActionInterpreter;
class ActionPlayer;
class CoreFileSystem;
class PrivacyManager;
struct PrivacyRequester;
class ScriptObject;
class SettingsStore;
class LegacyRemoteSharedObjects;
class SecurityContext;
class SharedObjectStore;
struct LocalSharedObject;
struct NativeCallInfo;

// Class 2106: SharedObject of legacy movies. Methods of an instance: 2 flush([minDiskSpace]),
// 3 close (a flush that may ask; inside the object's own onStatus it waits for the player's next
// idle step), 4 getSize, 6 clear (0 connect, 1 send and 5 setFps are the remote objects' and do
// nothing here). Static: 202 the lookup of getLocal (name, localPath, secure), 204 its creation
// (new object, name, localPath, secure), 206 deleteAll(url) and 207 getDiskUsage(url), which
// answer the player's own content only. A script object made by 204 gets kind 19 and its "data"
// object kind 20; the data is converted to the stored object's AMF0 values on flush and getSize.
constexpr uint32_t kNativeSharedObjectClass = 2106;
constexpr uint8_t kObjectSharedObject = 19;
constexpr uint8_t kObjectSharedObjectData = 20;

class NativeSharedObject {
public:
    static void DispatchProc(ActionInterpreter* in, NativeCallInfo* call);
};

// A plain object stored as the shared object's "data", and the one it holds (null when none).
void ResetSharedObjectData(ActionInterpreter* in, ScriptObject* object);
ScriptObject* SharedObjectDataOf(ActionInterpreter* in, ScriptObject* object);
// Where the objects of content of this context are kept.
SharedObjectSource LegacySharedObjectSource(const SecurityContext* context);
// Who asks, for the privacy settings, as content of this URL.
PrivacyRequester LegacyPrivacyRequester(const std::string& url);
// The player's root movie as the requester.
PrivacyRequester LegacyRootRequester(ActionPlayer* player);
// Whether the player's privacy settings deny its movie the camera and microphone (screen: the
// screen share), as the deciding check would answer now, deciding nothing: two reads agree.
// Nothing was refused while the player's settings are not open.
bool LegacyMediaMuted(ActionPlayer* player, bool screen);
// A creation that failed tells System.onStatus "SharedObject.Failed".
void ReportSharedObjectCreateFailure(ActionInterpreter* in);

// The local shared objects of one legacy player: the store of files with its privacy settings
// and the script objects that show them. Used on the player's main thread only. When the player
// goes, what script changed since the last flush is written without asking.
class LegacySharedObjectHost final : public PlayerIdleClient {
public:
    // Gives the player its roots and file system (before its first getLocal; the file system
    // must outlive the player); empty roots are the user's own.
    static void Configure(ActionPlayer* player, const SharedObjectRoots& roots, CoreFileSystem* fileSystem);
    static LegacySharedObjectHost* For(ActionPlayer* player);

    LegacySharedObjectHost(ActionPlayer* player, SharedObjectRoots roots, CoreFileSystem* fileSystem);
    ~LegacySharedObjectHost() override;
    LegacySharedObjectHost(const LegacySharedObjectHost&) = delete;
    LegacySharedObjectHost& operator=(const LegacySharedObjectHost&) = delete;

    SharedObjectStore* store() const { return m_store.get(); }
    PrivacyManager* privacy() const { return m_privacy.get(); }
    SettingsStore* settings() const { return m_settings.get(); }
    // The player's objects on servers, made on first use.
    LegacyRemoteSharedObjects* remotes();

    ScriptObject* Find(const LocalSharedObject* stored) const;
    void Register(LocalSharedObject* stored, ScriptObject* object);
    // Converts the script object's data into the stored object's values; the stored object
    // becomes dirty when their encoding differs from what it held.
    void EncodeData(ScriptObject* object, LocalSharedObject* stored);
    // A new data object holding the stored values.
    void DecodeData(ScriptObject* object, const LocalSharedObject* stored);
    // onStatus of the script object with an info object of code and level.
    void SendStatus(ScriptObject* object, const char* code, const char* level);
    // close: the script's data flushed (the user may be asked for room); while the object's own
    // onStatus runs, at the next idle step instead.
    void Close(ScriptObject* object, LocalSharedObject* stored);
    // The closes that waited for their onStatus to end (PlayerIdleClient).
    bool Service() override;
    // What script changed since the last flush, written without asking (the player resets or goes).
    void WriteUnflushed();

private:
    struct Open {
        LocalSharedObject* stored;
        ScriptObject* object;
    };
    // getLocal answers an open object for the player's life, and its data is written when the
    // player goes: each registered object is held from collection.
    struct Registered {
        LocalSharedObject* stored;
        ScriptObjectHold object;
    };
    ActionPlayer* m_player;
    std::unique_ptr<CoreFileSystem> m_ownFileSystem;
    std::unique_ptr<SharedObjectStore> m_store;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<PrivacyManager> m_privacy;
    std::vector<std::unique_ptr<Registered>> m_open;
    const LocalSharedObject* m_inStatusOf = nullptr;
    std::vector<Open> m_pendingCloses;
    std::unique_ptr<LegacyRemoteSharedObjects> m_remotes;
};
