#include "core/sdoactions/NativeCamera.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/camera/CameraQualityOptions.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/privacyui/SettingsStore.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/LegacyValueConversion.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sharedobject/SolValue.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/camera/CameraNames.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "platform/osx/Mac/camera/ProcessCameras.h"
#include "platform/osx/Mac/camera/ScreenShareWindows.h"

namespace {

// The most names an allow list takes from a legacy array (its length is script's to set).
constexpr int32_t kMaxAllowListNames = 4096;

enum CameraMethod : int32_t {
    kSetMode = 0,
    kSetQuality = 1,
    kSetKeyFrameInterval = 2,
    kSetMotionLevel = 3,
    kSetLoopback = 4,
    kSetCursor = 5,
    kRemoteCommand = 6,
    kDeviceOption = 7,
    kScreenDeviceOption = 8,
    kDisableCaptureType = 9,
    kGetNativeModes = 100,
    kGetKeyFrameInterval = 101,
    kGetBandwidth = 102,
    kGetMotionLevel = 103,
    kGetMotionTimeout = 104,
    kGetQuality = 105,
    kGetLoopback = 106,
    kGetWidth = 107,
    kGetHeight = 108,
    kGetFps = 109,
    kGetActivityLevel = 110,
    kGetMuted = 111,
    kGetCurrentFps = 112,
    kGetName = 113,
    kGetIndex = 114,
    kCodecAvailable = 116,
    kGetAllowList = 120,
    kSetAllowList = 121,
    kGetScreenOption = 122,
    kSetScreenOption = 123,
    kGet = 200,
    kGetNames = 201,
    kConstructor = 1000,
};

constexpr const char* kPropertyNames[] = {
    "nativeModes", "keyFrameInterval", "bandwidth", "motionLevel",   "motionTimeout", "quality",    "loopback",
    "width",       "height",           "fps",       "activityLevel", "muted",         "currentFps", "name",
    "index"};

class CameraData final : public ScriptNativeData {
public:
    explicit CameraData(uint32_t serial) : serial(serial) {}
    uint32_t serial;
};

ActionPlayer* LegacyPlayer(ActionInterpreter* in) { return dynamic_cast<ActionPlayer*>(in->Player()); }

ScriptAtom Argument(const NativeCallInfo* call, int32_t index) {
    return index < call->argc ? call->args[index] : ScriptAtom::Undefined();
}

// The player's privacy settings, when its shared objects were opened.
PrivacyManager* PlayerPrivacy(ActionPlayer* player) {
    return player->SharedObjects() != nullptr ? player->SharedObjects()->privacy() : nullptr;
}

std::string DefaultCamera(ActionPlayer* player) {
    SettingsStore* settings = player->SharedObjects() != nullptr ? player->SharedObjects()->settings() : nullptr;
    std::string stored;
    if (settings != nullptr) {
        settings->SetDefaults();
        const auto value = settings->GetSetting({}, "defaultcamera");
        if (value && value->marker == SolValue::kString) stored = value->text;
    }
    std::string chosen = stored;
    const std::string id = DefaultCameraName(ProcessCameras(), &chosen);
    if (chosen != stored && settings != nullptr)
        player->SharedObjects()->privacy()->SetSetting("defaultcamera", SolValue::String(chosen));
    return id;
}

CameraInstanceManager::Devices PlayerDevices(ActionPlayer* player) {
    CameraInstanceManager::Devices devices;
    devices.names = &ProcessCameraNames;
    devices.find = &ProcessCamera;
    devices.defaultName = [player] { return DefaultCamera(player); };
    devices.rescan = &RescanProcessCameras;
    return devices;
}

bool IsScreenDevice(const CameraInstance* camera) {
    const PlatformCamera* device = camera->core()->device();
    return device != nullptr && device->kind() == PlatformCamera::kKindScreen;
}

ScriptAtom PropertyValue(ActionInterpreter* in, ActionPlayer* player, CameraInstance* camera, int32_t getter) {
    CoreCamera* core = camera->core();
    const CameraSettings& settings = core->settings();
    switch (getter) {
    case kGetKeyFrameInterval: return in->NewNumber(settings.keyFrameInterval);
    case kGetBandwidth: return in->NewNumber(settings.bandwidth);
    case kGetMotionLevel: return in->NewNumber(settings.motionLevel);
    case kGetMotionTimeout: return in->NewNumber(settings.motionTimeout);
    case kGetQuality: return in->NewNumber(settings.quality);
    case kGetLoopback: return ScriptAtom::FromBoolean(settings.loopback);
    case kGetWidth: return in->NewNumber(core->width());
    case kGetHeight: return in->NewNumber(core->height());
    case kGetFps: return in->NewNumber(core->fps());
    case kGetActivityLevel: return in->NewNumber(camera->activityLevel());
    // What the deciding check would answer, deciding nothing: two reads agree.
    case kGetMuted: return ScriptAtom::FromBoolean(LegacyMediaMuted(player, IsScreenDevice(camera)));
    case kGetCurrentFps: return in->NewNumber(camera->currentFps());
    case kGetName: return in->NewString(core->device() != nullptr ? core->device()->GetName() : std::string());
    case kGetIndex: return in->NewString(core->name());
    default: return ScriptAtom::Undefined();
    }
}

// One options object of setQuality: each option the object has.
void ApplyOptionsObject(ActionInterpreter* in, CoreCamera* core, ScriptAtom object) {
    CameraQualityOptions options;
    auto number = [&](const char* name, std::optional<double>* into) {
        const ScriptAtom value = in->GetMember(object, name);
        if (!value.IsUndefined()) *into = in->ToNumber(value);
    };
    number("accuracy", &options.accuracy);
    const ScriptAtom codec = in->GetMember(object, "codec");
    if (!codec.IsUndefined()) options.codec = in->ToString(codec);
    number("bandwidth", &options.bandwidth);
    number("quality", &options.quality);
    number("level", &options.level);
    number("iBlockLimit", &options.iBlockLimit);
    number("colorDepth", &options.colorDepth);
    number("performance", &options.performance);
    number("keyFrameInterval", &options.keyFrameInterval);
    number("prime", &options.prime);
    number("shortDiffs", &options.shortDiffs);
    number("fps", &options.fps);
    ApplyQualityOptions(core, options);
}

void SetQuality(ActionInterpreter* in, NativeCallInfo* call, CameraInstance* camera) {
    if (call->argc >= 2) {
        const int32_t bandwidth = LegacyCameraInt(in->ToNumber(call->args[0]));
        const int32_t quality = LegacyCameraInt(in->ToNumber(call->args[1]));
        camera->SetQuality(bandwidth, quality);
        PlayerTrace("Camera setQuality - bandwidth,quality( %d, %d ) called\n", bandwidth, quality);
        return;
    }
    if (call->argc != 1) return;
    const ScriptAtom only = call->args[0];
    if (only.IsString()) {
        camera->core()->SetCodec(in->ToString(only).c_str());
    } else if (only.IsObject()) {
        ApplyOptionsObject(in, camera->core(), only);
    }
}

// setMode; a screen whose sharing was refused is asked again at its next check.
void SetMode(ActionInterpreter* in, NativeCallInfo* call, ActionPlayer* player, CameraInstance* camera) {
    if (call->argc == 1 || call->argc == 2) return;
    if (call->argc >= 3) {
        const bool favorArea = call->argc < 4 || in->ToBoolean(call->args[3]);
        camera->SetMode(LegacyCameraInt(in->ToNumber(call->args[0])), LegacyCameraInt(in->ToNumber(call->args[1])),
                        in->ToNumber(call->args[2]), favorArea);
    }
    if (!IsScreenDevice(camera)) return;
    PrivacyManager* privacy = PlayerPrivacy(player);
    if (privacy != nullptr && (call->argc == 0 || camera->AccessDenied())) privacy->ResetScreenShareDecision();
}

void SetCursor(ActionInterpreter* in, NativeCallInfo* call, CameraInstance* camera) {
    CoreCamera* core = camera->core();
    core->SetCursorVisible(in->ToBoolean(Argument(call, 0)));
    core->cursorDataMessage.clear();
    core->cursorPeriod = 1000;
    if (call->argc < 3) return;
    core->cursorDataMessage = call->args[1].IsString() ? in->ToString(call->args[1]) : std::string("cursor");
    double rate = in->ToNumber(call->args[2]);
    if (!(rate > 0)) {
        rate = 1;
    } else if (core->captureFps() > 0) {
        rate = std::min(rate, core->captureFps());
    }
    core->cursorPeriod = 1000 / rate;
}

void DisableCaptureType(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc < 1) return;
    const std::string type = in->ToString(call->args[0]);
    struct Type {
        const char* name;
        int32_t bit;
    };
    static constexpr Type kTypes[] = {{"desktop", 1}, {"windows", 4}, {"applications", 2}};
    for (const Type& t : kTypes)
        if (strcasecmp(type.c_str(), t.name) == 0) ProcessCameras().AddDisabledCaptureTypes(t.bit);
}

// The screen share's application allow list, as the list stores it (lower-cased names).
void GetAllowList(ActionInterpreter* in, NativeCallInfo* call) {
    PlatformScreenCamera* screen = ProcessCameras().screenCamera();
    if (screen == nullptr) return;
    const ScriptAtom names = ScriptAtom::FromObjectPtr(in->NewArray());
    const std::vector<AppListInfo> list = screen->shareWindows().appList(0);
    for (size_t i = 0; i < list.size(); ++i)
        in->SetMember(names, std::to_string(i).c_str(), in->NewString(list[i].name));
    call->result = names;
}

// The allow list replaced by the array's strings, lower-cased, for content that may script the
// player's; true when it was.
void SetAllowList(ActionInterpreter* in, NativeCallInfo* call, ActionPlayer* player) {
    PlatformScreenCamera* screen = ProcessCameras().screenCamera();
    const ScriptAtom names = Argument(call, 0);
    if (screen == nullptr || !names.IsObject() ||
        !SecurityContext::CanAccess(in->RunningContext(), player->GetRootSecurityContext())) {
        call->result = ScriptAtom::FromBoolean(false);
        return;
    }
    std::vector<AppListInfo> list;
    const double length = in->ToNumber(in->GetMember(names, "length"));
    for (int32_t i = 0; length > 0 && i < std::min(length, double(kMaxAllowListNames)); ++i) {
        const ScriptAtom name = in->GetMember(names, std::to_string(i).c_str());
        if (!name.IsString()) continue;
        std::string lower = in->ToString(name);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        list.push_back(AppListInfo{std::move(lower)});
    }
    screen->shareWindows().SetAppList(0, std::move(list));
    call->result = ScriptAtom::FromBoolean(true);
}

void CodecAvailableCall(ActionInterpreter* in, NativeCallInfo* call, CameraInstance* camera) {
    if (call->argc < 1 || !call->args[0].IsString()) return;
    const std::string name = in->ToString(call->args[0]);
    const PlatformCamera* device = camera->core()->device();
    const bool available = CodecAvailable(name.c_str(), device != nullptr && device->IsScreenKind());
    PlayerTrace("Camera.codecAvailable( %s ) returning %d\n", name.c_str(), available ? 1 : 0);
    call->result = ScriptAtom::FromBoolean(available);
}

// Arguments that are objects become primitive values as the methods read them.
void ConvertArguments(ActionInterpreter* in, NativeCallInfo* call) {
    const int64_t method = call->methodId;
    auto numbers = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < std::min(to, call->argc); ++i) CoerceObjectToNumber(in, &call->args[i]);
    };
    if (method == kSetMode && call->argc >= 3) numbers(0, call->argc);
    if (method == kSetQuality && call->argc >= 2) numbers(0, call->argc);
    if (method == kSetKeyFrameInterval || method == kSetMotionLevel) numbers(0, call->argc);
    if (method == kSetCursor) {
        if (call->argc > 1) CoerceObjectToString(in, &call->args[1]);
        numbers(2, 3);
    }
    if (method == kGet && call->argc > 0) CoerceObjectToString(in, &call->args[0]);
}

void GetCamera(ActionInterpreter* in, NativeCallInfo* call, ActionPlayer* player) {
    const ScriptAtom name = Argument(call, 0);
    const bool named = !name.IsUndefined() && !name.IsNull();
    const std::string id = named ? in->ToString(name) : std::string();
    // The stage is captured only for content that may script the player's.
    if (named && strcasecmp(id.c_str(), "Stage") == 0 &&
        !SecurityContext::CanAccess(in->RunningContext(), player->GetRootSecurityContext()))
        return;
    LegacyCameraHost* host = LegacyCameraHost::For(player);
    CameraInstance* camera = host->manager().GetCamera(named ? id.c_str() : nullptr, in->RunningContext());
    ScriptObject* object = camera != nullptr ? host->ObjectOf(in, camera) : nullptr;
    call->result = object != nullptr ? ScriptAtom::FromObjectPtr(object) : ScriptAtom::Null();
}

void GetNames(ActionInterpreter* in, NativeCallInfo* call, ActionPlayer* player) {
    const ScriptAtom names = ScriptAtom::FromObjectPtr(in->NewArray());
    const std::vector<std::optional<std::string>> all = LegacyCameraHost::For(player)->manager().GetNames();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i]) in->SetMember(names, std::to_string(i).c_str(), in->NewString(*all[i]));
    call->result = names;
}

}  // namespace

void CameraDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    ActionPlayer* player = LegacyPlayer(in);
    if (player == nullptr) return;
    ConvertArguments(in, call);
    const int64_t method = call->methodId;
    switch (method) {
    case kGet: GetCamera(in, call, player); return;
    case kGetNames: GetNames(in, call, player); return;
    case kConstructor: return;
    default: break;
    }
    const bool known = (method >= kSetMode && method <= kDisableCaptureType) ||
                       (method >= kGetNativeModes && method <= kGetIndex) || method == kCodecAvailable ||
                       (method >= kGetAllowList && method <= kSetScreenOption);
    if (!known) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    CameraInstance* camera = LegacyCameraHost::InstanceOf(player, call->thisAtom);
    if (camera == nullptr) return;
    if (method == kCodecAvailable) {
        CodecAvailableCall(in, call, camera);
        return;
    }
    if (method >= kGetAllowList) {
        if (!IsScreenDevice(camera)) return;
        if (method == kGetAllowList) GetAllowList(in, call);
        if (method == kSetAllowList) SetAllowList(in, call, player);
        // The screen device keeps no such option here.
        return;
    }
    if (method >= kGetNativeModes) {
        call->result = PropertyValue(in, player, camera, int32_t(method));
        return;
    }
    CoreCamera* core = camera->core();
    switch (method) {
    case kSetMode: SetMode(in, call, player, camera); return;
    case kSetQuality: SetQuality(in, call, camera); return;
    case kSetKeyFrameInterval:
        if (call->argc > 0) camera->SetKeyFrameInterval(LegacyCameraInt(in->ToNumber(call->args[0])));
        return;
    case kSetMotionLevel:
        if (call->argc > 0)
            camera->SetMotionLevel(LegacyCameraInt(in->ToNumber(call->args[0])),
                                   call->argc > 1 ? LegacyCameraInt(in->ToNumber(call->args[1])) : -1);
        return;
    case kSetLoopback: core->SetLoopback(in->ToBoolean(Argument(call, 0))); return;
    case kSetCursor: SetCursor(in, call, camera); return;
    case kRemoteCommand: {
        if (!IsScreenDevice(camera)) return;
        std::vector<RemoteCommandArgument> arguments;
        for (int32_t i = 0; i < call->argc; ++i)
            arguments.push_back({in->ToString(call->args[i]), in->ToNumber(call->args[i])});
        core->device()->HandleRemoteCommand(arguments);
        return;
    }
    case kDisableCaptureType:
        if (IsScreenDevice(camera)) DisableCaptureType(in, call);
        return;
    // The devices keep no such options here.
    case kDeviceOption:
    case kScreenDeviceOption:
    default: return;
    }
}

LegacyCameraHost* LegacyCameraHost::For(ActionPlayer* player) {
    if (player->Cameras() == nullptr) player->Cameras() = std::make_shared<LegacyCameraHost>(player);
    return player->Cameras().get();
}

LegacyCameraHost::LegacyCameraHost(ActionPlayer* player) : m_player(player), m_manager(PlayerDevices(player)) {
    player->AddIdleClient(this);
    // A frame is taken at once, not at the next frame's tick.
    m_manager.SetWake([player] { player->WakeCoreLoop(); });
}

LegacyCameraHost::~LegacyCameraHost() {
    m_player->RemoveIdleClient(this);
    // Videos and streams still attached let go of the instances first.
    m_manager.Clear();
}

CameraInstance* LegacyCameraHost::InstanceOf(ActionPlayer* player, ScriptAtom value) {
    ScriptObject* object = value.IsObject() ? value.GetObject() : nullptr;
    if (player == nullptr || object == nullptr || object->m_type != kObjectCamera || player->Cameras() == nullptr)
        return nullptr;
    auto* data = dynamic_cast<CameraData*>(object->NativeData());
    return data != nullptr ? player->Cameras()->m_manager.FindInstance(data->serial) : nullptr;
}

ScriptObject* LegacyCameraHost::ObjectOf(ActionInterpreter* in, CameraInstance* camera) {
    for (const Bound& bound : m_objects)
        if (bound.serial == camera->serial()) return bound.object->get();
    const ScriptAtom made = NewScriptObjectOfClass(in, nullptr, "Camera", nullptr, 0);
    ScriptObject* object = made.IsObject() ? made.GetObject() : nullptr;
    if (object == nullptr) return nullptr;
    object->m_type = kObjectCamera;
    object->SetNativeData(new CameraData(camera->serial()));
    // The prototype's accessors, the first time.
    ScriptObject* proto = object->GetProto();
    if (proto != nullptr && proto->FindOwn(in->Intern("nativeModes"), true) == nullptr) {
        int32_t getter = kGetNativeModes;
        for (const char* name : kPropertyNames)
            proto->AddProperty(in, name, &CameraDispatchProc, getter++, kConstructor, kVarDontEnum | kVarDontDelete);
    }
    Bound bound;
    bound.serial = camera->serial();
    bound.object = std::make_unique<ScriptObjectHold>(object, in->NativeHolds());
    m_objects.push_back(std::move(bound));
    const uint32_t serial = camera->serial();
    const bool screen = IsScreenDevice(camera);
    camera->SetPrivacyListener([this, serial, screen] {
        SendMutedStatus(serial, screen);
        return LegacyMediaMuted(m_player, screen);
    });
    RelayPrivacyDecisions();
    if (screen) GateScreenAccess(camera);
    return object;
}

void LegacyCameraHost::SendMutedStatus(uint32_t serial, bool screen) {
    ScriptObject* object = nullptr;
    for (const Bound& bound : m_objects)
        if (bound.serial == serial) object = bound.object->get();
    if (object == nullptr) return;
    ActionInterpreter* in = &m_player->Interpreter();
    const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
    ScriptObject* info = NewScriptOnlyObject(in);
    in->SetMember(ScriptAtom::FromObjectPtr(info), "code",
                  in->NewString(LegacyMediaMuted(m_player, screen) ? "Camera.Muted" : "Camera.Unmuted"));
    in->SetMember(ScriptAtom::FromObjectPtr(info), "level", in->NewString("status"));
    ScriptAtom arg = ScriptAtom::FromObjectPtr(info);
    in->RunCallback(in->GetMember(self, "onStatus"), self, &arg, 1);
}

void LegacyCameraHost::RelayPrivacyDecisions() {
    PrivacyManager* privacy = LegacySharedObjectHost::For(m_player)->privacy();
    if (privacy == m_relayedPrivacy) return;
    m_relayedPrivacy = privacy;
    // The decisions live with the player's shared objects; its cameras are looked up each time.
    ActionPlayer* player = m_player;
    privacy->AddMediaDecisionListener([player](bool screenShare) {
        const std::shared_ptr<LegacyCameraHost>& host = player->Cameras();
        if (host == nullptr) return;
        if (screenShare)
            host->manager().UpdateScreenPrivacy();
        else
            host->manager().UpdateCameraPrivacy();
    });
}

void LegacyCameraHost::GateScreenAccess(CameraInstance* camera) {
    ActionPlayer* player = m_player;
    camera->SetAccessCheck([player] {
        PrivacyManager* privacy = LegacySharedObjectHost::For(player)->privacy();
        if (!privacy->showScreenShareDialog) {
            privacy->showScreenShareDialog = [](const std::string& type) {
                ProcessCameras().ShowScreenShareDialog(type);
            };
            privacy->takeScreenShareResult = [](int32_t* result, std::string* type) {
                return ProcessCameras().TakeScreenShareResult(result, type);
            };
        }
        const PrivacyRequester requester = LegacyRootRequester(player);
        return privacy->CheckMediaAccess(&requester, true, true);
    });
    CameraInstance::DeviceRequests requests;
    requests.accessReset = [player] { LegacySharedObjectHost::For(player)->privacy()->ResetScreenShareDecision(); };
    requests.sharingStopped = [player] { LegacySharedObjectHost::For(player)->privacy()->RefuseScreenShare(); };
    camera->SetDeviceRequests(std::move(requests));
}

bool LegacyCameraHost::Service() { return m_manager.ProcessAll(); }
