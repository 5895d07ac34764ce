// Game controllers over the game-input service: script objects for its devices and controls, the
// frame step's events, the natives' checks.
#include "zvmglue/ui/GameInputGlue.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/CorePlayer/CorePlayer.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/gameinput/EvdevSource.h"
#include "vm/core/Exception.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kIndexError = 1506;
constexpr int32_t kRangeError = 1125;
constexpr int32_t kTooLargeError = 2006;
constexpr int32_t kArgumentError = 1508;
constexpr int32_t kDisabledError = 2037;
constexpr int32_t kNotConstructibleError = 2012;

zvmglue::GameInputSourceFactory& Factory() {
    static zvmglue::GameInputSourceFactory value;
    return value;
}
// Each host's GameInput class object, while it lives.
std::unordered_map<const PlayerZvmCore*, GameInputClass*>& Classes() {
    static std::unordered_map<const PlayerZvmCore*, GameInputClass*> value;
    return value;
}
// Set while the service's side makes a device or control object: script cannot.
bool g_making = false;

GameInputClass* ClassOf(ZvmCore* core) {
    auto found = Classes().find(PlayerCoreOf(core));
    return found != Classes().end() ? found->second : nullptr;
}

ZvmObject* Construct(PlayerZvmCore* host, uint32_t classId) {
    ClassClosure* cls = host->GetPlayerClass(classId);
    Atom argv[1] = {cls->toAtom()};
    g_making = true;
    Atom made = kNullAtom;
    PlayerZvmCore::Guarded(
        host, [&] { made = cls->construct(0, argv); }, [](Exception*) {});
    g_making = false;
    return atomIsNull(made) ? nullptr : static_cast<ZvmObject*>(atomPtr(made));
}

GameInputDeviceObject* DeviceObjectOf(ScriptObject* self) {
    return static_cast<GameInputDeviceObject*>(reinterpret_cast<ZvmObject*>(self));
}
GameInputControlObject* ControlObjectOf(ScriptObject* self) {
    return static_cast<GameInputControlObject*>(reinterpret_cast<ZvmObject*>(self));
}
ScriptObject* AsScript(ZvmObject* object) { return reinterpret_cast<ScriptObject*>(object); }

// The device of a member that needs it enabled: IOError 2037 otherwise.
gameinput::Device* EnabledDevice(ScriptObject* self) {
    GameInputDeviceObject* object = DeviceObjectOf(self);
    if (object->native == nullptr || !object->native->IsEnabled()) object->toplevel()->throwIOError(kDisabledError);
    return object->native;
}

String* Text(ZvmCore* core, const std::string& text) {
    return core->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
}

}  // namespace

// ---- GameInputHeldObjects.

GameInputHeldObjects::~GameInputHeldObjects() {
    m_root.set(nullptr, 0);
    for (ZvmObject* object : m_objects) object->decrementRef();
}

void GameInputHeldObjects::Add(ZvmObject* object) {
    object->incrementRef();
    m_objects.push_back(object);
    Rescan();
}

void GameInputHeldObjects::Remove(ZvmObject* object) {
    auto found = std::find(m_objects.begin(), m_objects.end(), object);
    if (found == m_objects.end()) return;
    m_objects.erase(found);
    Rescan();
    object->decrementRef();
}

void GameInputHeldObjects::Rescan() {
    m_root.set(nullptr, 0);
    m_root.set(m_objects.data(), m_objects.size() * sizeof(ZvmObject*));
}

// ---- GameInputObject.

GameInputObject::GameInputObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {
    if (GameInputClass* cls = ClassOf(core())) cls->AddListener(this);
}

GameInputObject::~GameInputObject() {
    if (GameInputClass* cls = ClassOf(core())) cls->RemoveListener(this);
}

// ---- GameInputClass.

GameInputClass::GameInputClass(VTable* cvtable)
    : ClassClosure(cvtable, &createInstanceProc), m_held(PlayerCoreOf(core())->gc()) {
    createPrototypeObject();
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (!host->settings().mainPlayer) return;
    std::unique_ptr<gameinput::Source> source =
        Factory() ? Factory()() : std::make_unique<gameinput::EvdevSource>("/dev/input");
    m_service = std::make_unique<gameinput::Service>(std::move(source));
    Classes()[host] = this;
}

GameInputClass::~GameInputClass() {
    auto found = Classes().find(PlayerCoreOf(core()));
    if (found != Classes().end() && found->second == this) Classes().erase(found);
    if (m_service == nullptr) return;
    // The script objects outlive their natives: they give the absent values from now on.
    for (int i = 0; i < m_service->NumDevices(); ++i) {
        gameinput::Device* device = m_service->DeviceAt(i);
        if (device->scriptObject != nullptr)
            static_cast<GameInputDeviceObject*>(device->scriptObject)->native = nullptr;
        for (int c = 0; c < device->NumControls(); ++c)
            if (void* control = device->ControlAt(c)->scriptObject)
                static_cast<GameInputControlObject*>(control)->native = nullptr;
    }
}

ClassClosure* GameInputClass::create(VTable* cvtable) { return createNative<GameInputClass>(cvtable); }

ZvmObject* GameInputClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<GameInputObject>(cls); }

void GameInputClass::RemoveListener(GameInputObject* instance) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), instance), m_listeners.end());
}

GameInputControlObject* GameInputClass::ControlObject(gameinput::Control* control) {
    if (control->scriptObject != nullptr) return static_cast<GameInputControlObject*>(control->scriptObject);
    auto* object =
        static_cast<GameInputControlObject*>(Construct(PlayerCoreOf(core()), zvmglue::kGameInputControlClassId));
    if (object == nullptr) return nullptr;
    object->native = control;
    control->scriptObject = object;
    m_held.Add(object);
    return object;
}

void GameInputClass::Dispatch(const char* type, ZvmObject* device) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    // Listeners may make or drop GameInput objects: a held copy of the list is served.
    std::vector<GameInputObject*> listeners = m_listeners;
    for (GameInputObject* listener : listeners) m_held.Add(listener);
    for (GameInputObject* listener : listeners) {
        Atom args[4] = {host->internConstantString(type)->toAtom(), kFalseAtom, kFalseAtom,
                        device != nullptr ? device->toAtom() : kNullAtom};
        PlayerZvmCore::Guarded(
            host, [&] { DispatchScriptEvent(host, listener, zvmglue::kGameInputEventClassId, 4, args); },
            [&](Exception* exception) {
                host->ReportUncaughtError(exception, PlayerToplevelOf(toplevel()), listener);
            });
    }
    for (GameInputObject* listener : listeners) m_held.Remove(listener);
}

void GameInputClass::DeviceAdded(gameinput::Device* device) {
    // Without a GameInput object the device is listed without a script object.
    if (m_listeners.empty()) return;
    auto* object =
        static_cast<GameInputDeviceObject*>(Construct(PlayerCoreOf(core()), zvmglue::kGameInputDeviceClassId));
    if (object == nullptr) return;
    object->native = device;
    device->scriptObject = object;
    m_held.Add(object);
    Dispatch("deviceAdded", object);
}

void GameInputClass::DeviceRemoved(gameinput::Device* device) {
    auto* object = static_cast<GameInputDeviceObject*>(device->scriptObject);
    if (object != nullptr) object->native = nullptr;
    for (int c = 0; c < device->NumControls(); ++c) {
        if (auto* control = static_cast<GameInputControlObject*>(device->ControlAt(c)->scriptObject)) {
            control->native = nullptr;
            m_held.Remove(control);
        }
    }
    // Held across the dispatch, then left to script.
    Dispatch("deviceRemoved", object);
    if (object != nullptr) m_held.Remove(object);
}

void GameInputClass::ControlChanged(gameinput::Control* control) {
    auto* object = static_cast<GameInputControlObject*>(control->scriptObject);
    if (object == nullptr) return;
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[3] = {host->internConstantString("change")->toAtom(), kFalseAtom, kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, object, zvmglue::kEventClassId, 3, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, PlayerToplevelOf(toplevel()), object); });
}

void GameInputClass::ProcessDeviceChanges() {
    if (m_service != nullptr) m_service->ProcessDeviceChanges(this, static_cast<int64_t>(GetTickMillis()));
}

// ---- The device and control classes: made by the service's side only.

GameInputDeviceClass::GameInputDeviceClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* GameInputDeviceClass::create(VTable* cvtable) { return createNative<GameInputDeviceClass>(cvtable); }
ZvmObject* GameInputDeviceClass::createInstanceProc(ClassClosure* cls) {
    if (!g_making) cls->toplevel()->throwArgumentErrorId(kNotConstructibleError);
    return newNativeInstance<GameInputDeviceObject>(cls);
}

GameInputControlClass::GameInputControlClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* GameInputControlClass::create(VTable* cvtable) { return createNative<GameInputControlClass>(cvtable); }
ZvmObject* GameInputControlClass::createInstanceProc(ClassClosure* cls) {
    if (!g_making) cls->toplevel()->throwArgumentErrorId(kNotConstructibleError);
    return newNativeInstance<GameInputControlObject>(cls);
}

namespace zvmglue {

void SetGameInputSourceFactory(GameInputSourceFactory factory) { Factory() = std::move(factory); }

void ProcessGameInput(PlayerZvmCore* host) {
    auto found = Classes().find(host);
    if (found != Classes().end()) found->second->ProcessDeviceChanges();
}

// ---- GameInput.

int32_t GameInput_getNumDevices(ZvmCore* core, ScriptObject*) {
    GameInputClass* cls = ClassOf(core);
    if (cls == nullptr || cls->service() == nullptr || !cls->HasListeners()) return 0;
    return cls->service()->NumDevices();
}

ScriptObject* GameInput_getDeviceAt(ZvmCore* core, ScriptObject*, int32_t index) {
    GameInputClass* cls = ClassOf(core);
    if (cls == nullptr || cls->service() == nullptr) return nullptr;
    gameinput::Device* device = cls->service()->DeviceAt(index);
    if (device == nullptr) PlayerCoreOf(core)->toplevel()->throwRangeError(kIndexError);
    if (device->scriptObject == nullptr) {
        ReportAssertFailure("GameInputGlue", 108);
        return nullptr;
    }
    return AsScript(static_cast<GameInputDeviceObject*>(device->scriptObject));
}

bool GameInput_getIsSupported(ZvmCore* core, ScriptObject*) {
    GameInputClass* cls = ClassOf(core);
    return cls != nullptr && cls->service() != nullptr && cls->service()->IsSupported();
}

// ---- GameInputDevice.

ScriptObject* GameInputDevice_getControlAt(ZvmCore* core, ScriptObject* self, int32_t index) {
    gameinput::Device* device = DeviceObjectOf(self)->native;
    if (device == nullptr) return nullptr;
    if (index < 0 || index >= device->NumControls()) DeviceObjectOf(self)->toplevel()->throwRangeError(kIndexError);
    GameInputClass* cls = ClassOf(core);
    gameinput::Control* control = device->ControlAt(index);
    if (cls == nullptr || control == nullptr) return nullptr;
    GameInputControlObject* object = cls->ControlObject(control);
    return object != nullptr ? AsScript(object) : nullptr;
}

int32_t GameInputDevice_getNumControls(ZvmCore*, ScriptObject* self) {
    gameinput::Device* device = DeviceObjectOf(self)->native;
    return device != nullptr ? device->NumControls() : 0;
}

void GameInputDevice_nativeStartCaching(ZvmCore*, ScriptObject* self, int32_t numSamples, ScriptObject* names) {
    gameinput::Device* device = EnabledDevice(self);
    Toplevel* top = DeviceObjectOf(self)->toplevel();
    ArrayObject* array = names != nullptr ? reinterpret_cast<ZvmObject*>(names)->asArrayObject() : nullptr;
    const uint32_t count = array != nullptr ? array->getLength() : 0;
    if (count == 0) top->throwArgumentErrorNamed(kArgumentError, "controls");
    if (numSamples <= 0) top->throwRangeError(kRangeError);
    if (numSamples > gameinput::kMaxBufferSize / static_cast<int32_t>(8 * std::min<uint32_t>(count, 4000)) ||
        count > 4000)
        top->throwErrorOfClass(Toplevel::kMemoryErrorClassIndex, kTooLargeError);
    // The names' copies are gone before anything can throw.
    bool started = false;
    {
        std::vector<std::string> list;
        for (uint32_t i = 0; i < count; ++i) {
            const Atom element = array->getUintProperty(i);
            if (atomKind(element) != kStringType || atomIsNull(element)) {
                list.emplace_back();
                continue;
            }
            StringUtf8Buffer utf8(static_cast<String*>(atomPtr(element)));
            list.emplace_back(utf8.c_str(), static_cast<size_t>(utf8.length()));
        }
        started = device->StartCaching(numSamples, list);
    }
    if (!started) top->throwArgumentErrorNamed(kArgumentError, "controls");
}

int32_t GameInputDevice_getSampleInterval(ZvmCore*, ScriptObject* self) {
    gameinput::Device* device = DeviceObjectOf(self)->native;
    return device != nullptr ? device->GetSampleInterval() : 0;
}

void GameInputDevice_setSampleInterval(ZvmCore*, ScriptObject* self, int32_t value) {
    gameinput::Device* device = EnabledDevice(self);
    if (value < 0) DeviceObjectOf(self)->toplevel()->throwRangeError(kRangeError);
    device->SetSampleInterval(value);
}

void GameInputDevice_stopCachingSamples(ZvmCore*, ScriptObject* self) { EnabledDevice(self)->StopCaching(); }

int32_t GameInputDevice_getCachedSamples(ZvmCore*, ScriptObject* self, ScriptObject* data, bool append) {
    if (data == nullptr) DeviceObjectOf(self)->toplevel()->throwArgumentErrorNamed(kArgumentError, "data");
    gameinput::Device* device = EnabledDevice(self);
    if (!device->caching()) return 0;
    auto* bytes = reinterpret_cast<ByteArrayObject*>(reinterpret_cast<ZvmObject*>(data));
    if (!append) {
        bytes->set_length(0);
        bytes->set_position(0);
    }
    const uint32_t start = bytes->get_position();
    // Outside the frame a failed write jumps over: nothing with a destructor lives here.
    thread_local std::vector<double> values;
    const int32_t rows = device->TakeCachedSamples(&values);
    for (double value : values) bytes->writeDouble(value);
    bytes->set_position(start);
    return rows;
}

bool GameInputDevice_getEnabled(ZvmCore*, ScriptObject* self) {
    gameinput::Device* device = DeviceObjectOf(self)->native;
    return device != nullptr && device->IsEnabled();
}

void GameInputDevice_setEnabled(ZvmCore* core, ScriptObject* self, bool value) {
    gameinput::Device* device = DeviceObjectOf(self)->native;
    GameInputClass* cls = ClassOf(core);
    if (device != nullptr)
        device->SetEnabled(value, cls != nullptr && cls->service() ? cls->service()->source() : nullptr);
}

String* GameInputDevice_getId(ZvmCore* core, ScriptObject* self) {
    gameinput::Device* device = DeviceObjectOf(self)->native;
    return device != nullptr ? Text(core, device->id()) : nullptr;
}

String* GameInputDevice_getName(ZvmCore* core, ScriptObject* self) {
    gameinput::Device* device = DeviceObjectOf(self)->native;
    return device != nullptr ? Text(core, device->name()) : nullptr;
}

// ---- GameInputControl.

double GameInputControl_getValue(ZvmCore*, ScriptObject* self) {
    gameinput::Control* control = ControlObjectOf(self)->native;
    if (control == nullptr) return 0;
    if (!control->device->IsEnabled()) ControlObjectOf(self)->toplevel()->throwIOError(kDisabledError);
    return control->value;
}

double GameInputControl_getMinValue(ZvmCore*, ScriptObject* self) {
    gameinput::Control* control = ControlObjectOf(self)->native;
    return control != nullptr ? control->minValue : 0;
}

double GameInputControl_getMaxValue(ZvmCore*, ScriptObject* self) {
    gameinput::Control* control = ControlObjectOf(self)->native;
    return control != nullptr ? control->maxValue : 0;
}

ScriptObject* GameInputControl_getDevice(ZvmCore*, ScriptObject* self) {
    gameinput::Control* control = ControlObjectOf(self)->native;
    if (control == nullptr) return nullptr;
    if (control->device->scriptObject == nullptr) {
        ReportAssertFailure("GameInputControlGlue", 115);
        return nullptr;
    }
    return AsScript(static_cast<GameInputDeviceObject*>(control->device->scriptObject));
}

String* GameInputControl_getId(ZvmCore* core, ScriptObject* self) {
    gameinput::Control* control = ControlObjectOf(self)->native;
    return control != nullptr ? Text(core, control->id) : nullptr;
}

}  // namespace zvmglue
