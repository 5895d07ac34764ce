// OfflineRecorder's natives over the process's recorder.
#include "zvmglue/quenthaddin/OfflineRecorderGlue.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platformplayer/offline/MacOfflineRecorder.h"
#include "vm/core/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNullArgument = 2007;
constexpr int32_t kBadName = 2008;

struct NamedValue {
    const char* name;
    int32_t value;
};

constexpr NamedValue kProfiles[] = {{"baseline", 0}, {"main", 1}};
constexpr NamedValue kLevels[] = {{"1", 10},   {"1b", 16},  {"1.1", 11}, {"1.2", 12}, {"1.3", 13}, {"2", 20},
                                  {"2.1", 21}, {"2.2", 22}, {"3", 30},   {"3.1", 31}, {"3.2", 32}, {"4", 40},
                                  {"4.1", 41}, {"4.2", 42}, {"5", 50},   {"5.1", 51}};

template <size_t N>
int32_t ByName(const NamedValue (&table)[N], const char* name) {
    for (const NamedValue& row : table)
        if (std::strcmp(row.name, name) == 0) return row.value;
    return -1;
}

OfflineRecorderObject* RecorderObject(ScriptObject* self) { return reinterpret_cast<OfflineRecorderObject*>(self); }

MacOfflineRecorder* RecorderOf(ScriptObject* self) { return RecorderObject(self)->recorder(); }

// The names a table accepts, for its error's message.
template <size_t N>
std::string Names(const NamedValue (&table)[N]) {
    std::string names;
    for (const NamedValue& row : table) names += (names.empty() ? "\"" : ", \"") + std::string(row.name) + "\"";
    return names;
}

// An error of the class with a message that says which argument and what it takes: "Error #N: "
// and the text. The message is made before anything with a destructor ends: the throw unwinds.
[[noreturn]] void ThrowWithMessage(ZvmCore* core, uint32_t classIndex, int32_t id, const char* text) {
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    ClassTable* classes = top->classTable();
    ClassClosure* cls = classes != nullptr ? classes->getClass(classIndex) : nullptr;
    if (cls == nullptr) top->throwErrorOfClass(classIndex, id);
    String* message = core->concatStrings(
        core->concatStrings(core->newConstantString("Error #"), core->intToString(id)),
        core->concatStrings(core->newConstantString(": "), core->newStringUTF8(text, int32_t(std::strlen(text)))));
    core->throwAtom(ErrorClass::newErrorOf(cls, message, id)->toAtom());
}

// The value a table gives the name; a null name is TypeError 2007 and one outside the table
// ArgumentError 2008, each naming the parameter and what it takes. Nothing here outlives a throw.
template <size_t N>
int32_t CheckedName(ZvmCore* core, String* name, const char* parameter, const NamedValue (&table)[N]) {
    char text[512];
    if (name == nullptr) {
        std::snprintf(text, sizeof text, "Parameter %s must be non-null.", parameter);
        ThrowWithMessage(core, Toplevel::kTypeErrorClassIndex, kNullArgument, text);
    }
    int32_t value = -1;
    {
        StringUtf8Buffer utf8(name);
        value = ByName(table, utf8.c_str());
        if (value < 0) {
            const std::string names = Names(table);
            std::snprintf(text, sizeof text, "Parameter %s must be one of %s.", parameter, names.c_str());
        }
    }
    if (value < 0) ThrowWithMessage(core, Toplevel::kArgumentErrorClassIndex, kBadName, text);
    return value;
}

std::string Utf8(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer utf8(text);
    return std::string(utf8.c_str(), size_t(utf8.length()));
}

}  // namespace

int32_t H264ProfileByName(const char* name) { return ByName(kProfiles, name); }
int32_t H264LevelByName(const char* name) { return ByName(kLevels, name); }

// What the recorder tells its owner, on the main thread (the player's idle pass).
class RecorderEventSink final : public OfflineRecorderEvents {
public:
    explicit RecorderEventSink(OfflineRecorderObject* owner) : m_owner(owner) {}
    void OnProgress(int64_t bytesLoaded, int64_t bytesTotal) override {
        m_owner->DispatchProgress(bytesLoaded, bytesTotal);
    }
    void OnComplete() override { m_owner->DispatchComplete(); }
    void OnError(const char* text) override { m_owner->DispatchError(text); }

private:
    OfflineRecorderObject* m_owner;
};

OfflineRecorderObject::~OfflineRecorderObject() {
    // Only the recorder this object obtained goes with it: one made since belongs to others.
    if (recorder() != nullptr) DestroyOfflineRecorder();
    delete m_sink;
    m_sink = nullptr;
}

void OfflineRecorderObject::Obtain() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (m_sink == nullptr) m_sink = new RecorderEventSink(this);
    if (GetOfflineRecorder(host->player(), m_sink, true) != nullptr) m_generation = OfflineRecorderGeneration();
}

MacOfflineRecorder* OfflineRecorderObject::recorder() const {
    if (m_generation == 0 || m_generation != OfflineRecorderGeneration()) return nullptr;
    return GetOfflineRecorder(nullptr, nullptr, false);
}

void OfflineRecorderObject::DispatchProgress(int64_t bytesLoaded, int64_t bytesTotal) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[5] = {host->internConstantString("progress")->toAtom(), kFalseAtom, kFalseAtom,
                    host->doubleToAtom(double(bytesLoaded)), host->doubleToAtom(double(bytesTotal))};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kProgressEventClassId, 5, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void OfflineRecorderObject::DispatchComplete() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[3] = {host->internConstantString("complete")->toAtom(), kFalseAtom, kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kEventClassId, 3, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void OfflineRecorderObject::DispatchError(const char* text) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    PlayerZvmCore::Guarded(
        host, [&] { DispatchErrorEvent(host, this, zvmglue::kErrorEventClassId, "error", text, 0); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

OfflineRecorderClass::OfflineRecorderClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* OfflineRecorderClass::create(VTable* cvtable) { return createNative<OfflineRecorderClass>(cvtable); }

ZvmObject* OfflineRecorderClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<OfflineRecorderObject>(cls);
}

namespace zvmglue {

void OfflineRecorder_obtain(ZvmCore*, ScriptObject* self) { RecorderObject(self)->Obtain(); }

bool OfflineRecorder_setClip(ZvmCore*, ScriptObject* self, uint32_t left, uint32_t top, uint32_t right,
                             uint32_t bottom) {
    MacOfflineRecorder* recorder = RecorderOf(self);
    return recorder != nullptr && recorder->SetClip(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom));
}

void OfflineRecorder_setH264Settings(ZvmCore* core, ScriptObject* self, String* profile, String* level,
                                     uint32_t bandwidth, uint32_t quality, uint32_t frameRate,
                                     uint32_t keyFrameInterval) {
    // Without a recorder the names are not checked either.
    if (RecorderOf(self) == nullptr) return;
    const int32_t profileValue = CheckedName(core, profile, "profile", kProfiles);
    const int32_t levelValue = CheckedName(core, level, "level", kLevels);
    RecorderOf(self)->SetH264Settings(profileValue, levelValue, int32_t(bandwidth), int32_t(quality),
                                      int32_t(frameRate), int32_t(keyFrameInterval));
}

void OfflineRecorder_setVP6Settings(ZvmCore*, ScriptObject* self, uint32_t bandwidth, uint32_t quality,
                                    uint32_t frameRate, uint32_t keyFrameInterval, uint32_t p5, uint32_t p6,
                                    uint32_t p7, uint32_t p8) {
    if (MacOfflineRecorder* recorder = RecorderOf(self))
        recorder->SetVP6Settings(int32_t(bandwidth), int32_t(quality), int32_t(frameRate), int32_t(keyFrameInterval),
                                 int32_t(p5), int32_t(p6), int32_t(p7), int32_t(p8));
}

bool OfflineRecorder_start(ZvmCore*, ScriptObject* self) {
    MacOfflineRecorder* recorder = RecorderOf(self);
    return recorder != nullptr && recorder->Start();
}

bool OfflineRecorder_pause(ZvmCore*, ScriptObject* self, bool paused) {
    MacOfflineRecorder* recorder = RecorderOf(self);
    return recorder != nullptr && recorder->Pause(paused);
}

bool OfflineRecorder_stop(ZvmCore*, ScriptObject* self) {
    MacOfflineRecorder* recorder = RecorderOf(self);
    return recorder != nullptr && recorder->Stop();
}

bool OfflineRecorder_cancel(ZvmCore*, ScriptObject* self) {
    MacOfflineRecorder* recorder = RecorderOf(self);
    return recorder != nullptr && recorder->Cancel();
}

bool OfflineRecorder_selectFinalPath(ZvmCore*, ScriptObject* self, String* suggestedName) {
    MacOfflineRecorder* recorder = RecorderOf(self);
    return recorder != nullptr && recorder->SelectFinalPath(Utf8(suggestedName));
}

String* OfflineRecorder_setFinalPath(ZvmCore* core, ScriptObject* self, String* path) {
    MacOfflineRecorder* recorder = RecorderOf(self);
    std::string stored;
    if (recorder != nullptr) {
        std::optional<std::string> checked = recorder->SetFinalPath(Utf8(path), RecordingPathRoots::OfThisUser());
        if (checked) stored = *checked;
    }
    return core->newStringUTF8(stored.data(), int32_t(stored.size()));
}

ScriptObject* OfflineRecorder_outputProperties(ZvmCore* core, ScriptObject* self) {
    MacOfflineRecorder* recorder = RecorderOf(self);
    if (recorder == nullptr) return nullptr;
    const RecordingOutputProperties p = recorder->OutputFileProperties();
    PlayerZvmCore* host = PlayerCoreOf(core);
    ArrayObject* values = ArrayClass::newArray(host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    values->push(host->doubleToAtom(double(p.fps)));
    values->push(host->doubleToAtom(double(p.width)));
    values->push(host->doubleToAtom(double(p.height)));
    // The class's fileSize is a uint.
    values->push(host->doubleToAtom(double(uint32_t(p.fileSize))));
    values->push(core->newStringUTF8(p.outputPath.data(), int32_t(p.outputPath.size()))->toAtom());
    return reinterpret_cast<ScriptObject*>(values);
}

}  // namespace zvmglue
