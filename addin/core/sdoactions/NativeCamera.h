#pragma once
// Legacy Camera objects over the process's capture devices: Camera.get(name) gives the object of
// the player's instance of that device (none: the default camera), Camera.names the device
// names; a placed Video given the object with attachVideo shows its pictures, a NetStream
// publishes them.
//
// Class 2102: 0 setMode(width, height, fps[, favorArea]), 1 setQuality(bandwidth, quality | codec
// name | options object), 2 setKeyFrameInterval, 3 setMotionLevel(level[, timeout]), 4
// setLoopback, 5 setCursor(visible[, handler name, rate]), 6 a remote-control command (screen),
// 9 a capture type the share dialog leaves out (screen), 116 codecAvailable(name); 200 get([name]),
// 201 names; read-only instance accessors 100-114 (nativeModes, keyFrameInterval, bandwidth,
// motionLevel, motionTimeout, quality, loopback, width, height, fps, activityLevel, muted,
// currentFps, name, index); 1000 the constructor and their setter, which do nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/capture/CameraInstanceManager.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObjectHolds.h"

class ActionInterpreter;
class ActionPlayer;
class ScriptObject;
struct NativeCallInfo;

constexpr uint32_t kNativeCameraClass = 2102;
constexpr uint8_t kObjectCamera = 14;

void CameraDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// The cameras of one legacy player: its instances, their objects, and the idle step that runs
// them. Main thread only.
class PrivacyManager;

class LegacyCameraHost final : public PlayerIdleClient {
public:
    // The player's host, made on first use.
    static LegacyCameraHost* For(ActionPlayer* player);
    explicit LegacyCameraHost(ActionPlayer* player);
    ~LegacyCameraHost() override;
    LegacyCameraHost(const LegacyCameraHost&) = delete;
    LegacyCameraHost& operator=(const LegacyCameraHost&) = delete;

    CameraInstanceManager& manager() { return m_manager; }
    // The instance's one object, made on first use.
    ScriptObject* ObjectOf(ActionInterpreter* in, CameraInstance* camera);
    // The instance of a Camera object of the player, or null (not a Camera, or its instance went).
    static CameraInstance* InstanceOf(ActionPlayer* player, ScriptAtom value);
    // Runs every instance (PlayerIdleClient): true when one delivered a frame.
    bool Service() override;

private:
    struct Bound {
        uint32_t serial = 0;
        std::unique_ptr<ScriptObjectHold> object;
    };
    // A screen instance delivers frames once the participant allowed sharing.
    void GateScreenAccess(CameraInstance* camera);
    // Whether the instance's camera is muted now, as its object's onStatus with the code
    // "Camera.Muted" or "Camera.Unmuted".
    void SendMutedStatus(uint32_t serial, bool screen);
    // The player's privacy decisions tell the cameras when they change (once per decision record).
    void RelayPrivacyDecisions();

    ActionPlayer* m_player;
    CameraInstanceManager m_manager;
    // Script gets the same object of an instance every time, so it is held.
    std::vector<Bound> m_objects;
    PrivacyManager* m_relayedPrivacy = nullptr;
};
