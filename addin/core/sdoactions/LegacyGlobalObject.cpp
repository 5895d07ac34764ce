// The global object of legacy script, the library movie that binds the legacy API into it, the
// class of objects by global constructor name and the registered classes of symbols.
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/RuntimeLog.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/Security/SecurityDomain.h"
#include "core/ZorvelString.h"
#include "core/sdoactions/ActionFrame.h"
#include "core/sdoactions/ActionInterpreter.h"

#include "core/sdoactions/LegacyNatives.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

extern const unsigned char kLegacyLibraryMovie[];
extern const unsigned long kLegacyLibraryMovieSize;

namespace {

constexpr int32_t kDoActionTag = 12;
constexpr int32_t kMovieHeaderBytes = 8;
constexpr uint16_t kVarFunctionProto = 0x80;
constexpr int64_t kDefaultPageSize = 4096;

// The process's private memory: the private pages of all its regions, in bytes.
double PrivateBytes() {
    int64_t page = sysconf(_SC_PAGESIZE);
    if (page <= 0) page = kDefaultPageSize;
    FILE* maps = std::fopen("/proc/self/smaps_rollup", "r");
    if (maps == nullptr) return 0;
    char line[256];
    int64_t kib = 0;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        long long value = 0;
        if (std::sscanf(line, "Private_Clean: %lld kB", &value) == 1 ||
            std::sscanf(line, "Private_Dirty: %lld kB", &value) == 1)
            kib += value;
    }
    std::fclose(maps);
    return static_cast<double>(kib * 1024 / page * page);
}

}  // namespace

void CorePlayer::PrivateBytesGetter(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc == 0) call->result = in->NewNumber(PrivateBytes());
}

ScriptObject* CorePlayer::GetGlobalObject(bool create) {
    return legacyScript != nullptr ? legacyScript->GetGlobalObject(create) : nullptr;
}

void CorePlayer::InitGlobalObject() {
    if (legacyScript != nullptr) legacyScript->InitGlobalObject();
}

void CorePlayer::InstallNativeFunction(ScriptObject* target, const char* name, NativeProc proc, int32_t id) {
    if (legacyScript == nullptr || target == nullptr || name == nullptr) return;
    target->Add(legacyScript->Intern(name), ScriptAtom::FromObjectPtr(legacyScript->NewFunction(proc, id)), 0);
}

void CorePlayer::SetObjectClass(ScriptObject* object, const char* className, bool isFunction) {
    if (legacyScript != nullptr) legacyScript->SetObjectClass(object, className, isFunction);
}

void CorePlayer::RunLibraryActions(const uint8_t* movie, int32_t length) {
    if (legacyScript != nullptr) legacyScript->RunLibraryActions(movie, length);
}

void CorePlayer::ConstructClipObject(ScriptThread* clip) {
    if (legacyScript != nullptr && clip != nullptr) legacyScript->ConstructClipObject(clip);
}

const ScriptNameTable* CorePlayer::GetRegisteredClasses() {
    return legacyScript != nullptr ? legacyScript->GetRegisteredClasses() : nullptr;
}

bool CorePlayer::RegisterClass(const std::string& name, ScriptObject* constructor) {
    return legacyScript != nullptr && legacyScript->RegisterClass(name, constructor);
}

void ActionInterpreter::InitGlobalObject() {
    ZorvelString url(m_context != nullptr ? m_context->GetURL() : "(null context!)");
    if (m_context != nullptr) SnipLogSecrets(url);
    // A line of the player's own log, not script output.
    PlayerTrace("Begin InitGlobalObject for %s\n", url.c_str());
    const zvm::TelemetrySpan span(m_player != nullptr ? m_player->telemetry : nullptr, ".dwz.globalobject");
    m_buildingGlobal = true;

    m_global = m_heap.Adopt(new ScriptObject);
    m_global->Add(m_heap.Intern("_global"), ScriptAtom::FromObjectPtr(m_global), 0);
    m_global->Add(m_heap.Intern("ASnative"), ScriptAtom::FromObjectPtr(NewFunction(&NativeEntryProc, kEntryASnative)),
                  0);
    m_global->Add(m_heap.Intern("ASconstructor"),
                  ScriptAtom::FromObjectPtr(NewFunction(&NativeEntryProc, kEntryASconstructor)), 0);

    // The two root classes: Object first (its prototype is the end of every chain), then
    // Function; both are instances of Function.
    ScriptAtom object = CreateNativeFunction(this, kNativeObjectClass, kObjectConstructor, true);
    m_global->Add(m_heap.Intern("Object"), object, 0);
    m_objectProto = GetMember(object, "prototype").GetObject();
    ScriptAtom function = CreateNativeFunction(this, kNativeObjectClass, kObjectConstructor, true);
    m_global->Add(m_heap.Intern("Function"), function, kVarFunctionProto);
    m_functionProto = GetMember(function, "prototype").GetObject();
    m_functionProto->SetProto(m_objectProto);
    for (ScriptAtom root : {object, function}) SetObjectClass(root.GetObject(), "Function", true);
    // What was made before the prototypes existed gets them now.
    m_global->SetProto(m_objectProto);
    for (ScriptObjectIterator it(m_global); const ScriptVariable* v = it.Next();)
        if (v->Value().IsObject() && v->Value().GetObject()->m_isFunction &&
            v->Value().GetObject()->GetProto() == nullptr)
            v->Value().GetObject()->SetProto(m_functionProto);
    // The root movie's object is made once, with the first global object's classes.
    if (m_root == nullptr) m_root = NewObject();

    if (m_player != nullptr) m_player->BuildServerString();
    m_global->Add(m_heap.Intern("NaN"), NewNumber(std::numeric_limits<double>::quiet_NaN()), 0);
    m_global->Add(m_heap.Intern("Infinity"), NewNumber(std::numeric_limits<double>::infinity()), 0);

    {
        // The library runs as a movie of its own, in a context derived from the one it builds for;
        // what it defines still runs as its callers' code.
        SecurityContext* outer = m_context;
        // It plays at a hidden level of the player's, which lives with the global object.
        ScriptPlayer* movie = m_player != nullptr
                                  ? m_player->CreateHiddenLevel(ScriptPlayer::kLibraryLevel, CorePlayer::kGlobalLevel)
                                  : nullptr;
        SecurityContext* library = outer != nullptr && outer->table != nullptr && !outer->isHidden
                                       ? outer->table->CreateDependentContext(outer, movie)
                                       : nullptr;
        std::optional<EnterSecurityContext> enter;
        if (library != nullptr) {
            m_context = library;
            if (m_player != nullptr) enter.emplace(m_player, library);
        }
        if (movie != nullptr) {
            movie->PushData(kLegacyLibraryMovie, static_cast<int32_t>(kLegacyLibraryMovieSize), 0);
            movie->FinishData();
            movie->StopPlay();
        }
        if (movie != nullptr && movie->ScriptData() != nullptr)
            RunLibraryActions(movie->ScriptData(), movie->ScriptLength());
        else
            RunLibraryActions(kLegacyLibraryMovie, static_cast<int32_t>(kLegacyLibraryMovieSize));
        enter.reset();
        m_context = outer;
    }

    // The automation classes stay only where the runtime's settings enable them.
    CoreGlobals* globals = Player() != nullptr ? Player()->globals() : nullptr;
    if (globals == nullptr || globals->automationSwitch == 0) {
        m_global->RemoveVariable(m_heap.Intern("StageCapture"), true);
        m_global->RemoveVariable(m_heap.Intern("ActionGenerator"), true);
    }
    m_global->RemoveVariable(m_heap.Intern("_global"), true);
    for (uint32_t i = 0; i < m_global->UsedSlots(); ++i)
        if (ScriptVariable* v = m_global->LiveSlot(i)) v->AddFlags(kVarDontEnum);
    ScriptAtom system = GetMember(ScriptAtom::FromObjectPtr(m_global), "System");
    if (system.IsObject()) {
        ScriptVariable* v = system.GetObject()->Add(m_heap.Intern("privateBytes"), ScriptAtom::Undefined(), 0);
        v->getter = NewFunction(&CorePlayer::PrivateBytesGetter, 0);
    }

    // Natives make arrays and wrap strings with the prototypes the library gave them.
    for (auto [name, slot] : {std::pair{"Array", &m_arrayProto}, std::pair{"String", &m_stringProto}}) {
        ScriptObject* proto = ClassPrototype(name);
        *slot = proto != nullptr ? proto : NewObject();
    }
    m_globalKey = GlobalKeyOf(m_context);
    m_globals[m_globalKey] = GlobalSet{m_global, m_objectProto, m_functionProto, m_arrayProto, m_stringProto};
    if (m_context != nullptr) {
        m_globalClaimed = true;
        if (m_globalKey != m_context)
            static_cast<SecurityDomain*>(const_cast<void*>(m_globalKey))->SetGlobalObject(m_global);
    }
    m_buildingGlobal = false;
}

const void* ActionInterpreter::GlobalKeyOf(const SecurityContext* context) const {
    if (context == nullptr) return nullptr;
    if (context->exactDomain == nullptr || context->movieVersion == 0) return context;
    SecurityDomain* domain = context->GetEffectiveDomain();
    return domain != nullptr ? static_cast<const void*>(domain) : context;
}

void ActionInterpreter::SelectGlobalObject() {
    // Code that runs without a context keeps the global object it had.
    if (m_context == nullptr) return;
    const void* key = GlobalKeyOf(m_context);
    if (!m_globalClaimed) {
        // The global object built before any context was given belongs to the first one.
        GlobalSet first = m_globals[m_globalKey];
        m_globals.erase(m_globalKey);
        m_globals[key] = first;
        m_globalKey = key;
        m_globalClaimed = true;
        if (key != m_context) static_cast<SecurityDomain*>(const_cast<void*>(key))->SetGlobalObject(m_global);
        return;
    }
    if (key == m_globalKey) return;
    auto found = m_globals.find(key);
    // A domain that does not hold the object recorded for its address is another, newer one.
    const bool stale = found != m_globals.end() && key != m_context &&
                       static_cast<const SecurityDomain*>(key)->GetGlobalObject() != found->second.global;
    if (found == m_globals.end() || stale) {
        InitGlobalObject();
        return;
    }
    const GlobalSet& set = found->second;
    m_global = set.global, m_objectProto = set.objectProto, m_functionProto = set.functionProto;
    m_arrayProto = set.arrayProto, m_stringProto = set.stringProto;
    m_globalKey = key;
}

ScriptObject* ActionInterpreter::GetGlobalObject(bool create) {
    if (m_context == nullptr) return nullptr;
    if (GlobalKeyOf(m_context) != m_globalKey) {
        if (!create && m_globals.count(GlobalKeyOf(m_context)) == 0) return nullptr;
        SelectGlobalObject();
    }
    return m_global;
}

void ActionInterpreter::ForEachGlobalObject(const std::function<void(ScriptObject* global)>& visit) {
    std::vector<SecurityContext*> seers;
    std::unordered_set<const void*> seen;
    if (m_player != nullptr) {
        SecurityContextTable& table = m_player->SecurityContexts();
        for (size_t i = 0; i < table.ContextCount(); ++i) {
            SecurityContext* context = table.ContextAt(i);
            const void* key = GlobalKeyOf(context);
            auto found = m_globals.find(key);
            if (found == m_globals.end() || seen.count(key) != 0) continue;
            // A domain that holds another object than the one recorded is a newer one at the
            // same address: the recorded object is not its.
            if (key != context && static_cast<const SecurityDomain*>(key)->GetGlobalObject() != found->second.global)
                continue;
            seen.insert(key);
            seers.push_back(context);
        }
    }
    if (m_global != nullptr && seen.count(m_globalKey) == 0) {
        visit(m_global);
        if (m_scriptStop || m_aborted) return;
    }
    for (SecurityContext* context : seers) {
        InContext in(this, context);
        if (m_global != nullptr) visit(m_global);
        if (m_scriptStop || m_aborted) return;
    }
}

ScriptObject* ActionInterpreter::ClassPrototype(const char* className) {
    ScriptVariable* v = m_global != nullptr ? m_global->FindOwn(m_heap.Intern(className), true) : nullptr;
    if (v == nullptr || !v->Value().IsObject()) return nullptr;
    ScriptVariable* proto = v->Value().GetObject()->FindOwn(m_heap.Intern("prototype"), true);
    return proto != nullptr && proto->Value().IsObject() ? proto->Value().GetObject() : nullptr;
}

void ActionInterpreter::RunLibraryActions(const uint8_t* movie, int32_t length) {
    std::vector<std::pair<const uint8_t*, int32_t>> blocks;
    SParser parser;
    parser.Attach(movie, 0, length);
    parser.SkipBytes(kMovieHeaderBytes);
    SRECT frame;
    parser.GetRect(&frame);
    parser.GetWord();  // frame rate
    parser.GetWord();  // frame count
    bool broken = parser.Failed();
    if (!broken) parser.AttachTags(movie, parser.Pos(), length, length);
    while (!broken) {
        int32_t tagLength = 0;
        const int32_t code = parser.GetTag(&tagLength);
        if (code < 0) {
            // A list that stops short of its end tag is broken too.
            broken = true;
            break;
        }
        if (code == 0) break;
        if (code == kDoActionTag && tagLength > 0) blocks.emplace_back(parser.Data() + parser.Pos(), tagLength);
        parser.SkipTag();
    }
    // The blocks before a broken tag still run; the player is stopped after them. The movie's own
    // timeline object is not the global object: what it installs goes to _global by name.
    ScriptObject* own = NewObject();
    for (auto [code, size] : blocks)
        if (!m_scriptStop && !m_aborted) RunLibraryBlock(code, size, own);
    if (broken) Abort();
}

void ActionInterpreter::RunLibraryBlock(const uint8_t* code, int32_t length, ScriptObject* own) {
    const bool wasRunning = m_running;
    const int32_t savedVersion = m_version;
    ScriptThreadHandle* savedRecord = m_recordThread;
    // A global object built while code runs leaves that code's value stack as it was.
    std::vector<ScriptAtom> outerStack = std::move(m_stack);
    m_stack.clear();
    // The outer stack is out of the collector's sight meanwhile.
    const bool outerCollectable = std::exchange(m_collectable, false);
    m_running = true;
    m_recordThread = nullptr;
    m_version = kLibraryVersion;
    ++m_nesting;
    ScriptAtom registers[4];
    Frame f;
    f.version = kLibraryVersion;
    // Innermost first: the library's own object, then the global object twice.
    f.scope = ScriptScopeEntry::Enter(own, ScriptScopeEntry::Enter(m_global, ScriptScopeEntry::Enter(m_global, {})));
    f.timelineSlot = 2;
    f.activation = own;
    f.thisAtom = ScriptAtom::FromObjectPtr(own);
    f.code = code;
    f.length = length;
    f.registers = registers;
    f.registerCount = 4;
    std::vector<ScriptAtom> pool;
    f.pool = &pool;
    if (RunFrame(f).status == kThrow) m_thrown = ScriptAtom::Undefined();
    --m_nesting;
    m_stack = std::move(outerStack);
    m_collectable = outerCollectable;
    m_recordThread = savedRecord;
    m_version = savedVersion;
    m_running = wasRunning;
}

void ActionInterpreter::SetObjectClass(ScriptObject* object, const char* className, bool isFunction) {
    ZORVEL_ASSERT(isFunction == (std::string(className) == "Function"));
    if (object == nullptr || m_global == nullptr) return;
    ScriptVariable* v = m_global->FindOwn(m_heap.Intern(className), true);
    if (v == nullptr || !v->Value().IsObject()) return;
    ScriptObject* klass = v->Value().GetObject();
    ScriptVariable* ctor = object->FindOwn(m_heap.Intern("constructor"), true);
    if (ctor == nullptr)
        object->Add(m_heap.Intern("constructor"), v->Value(), kVarDontEnum | kVarDontDelete);
    else
        ctor->SetValue(v->Value());
    ScriptVariable* proto = klass->FindOwn(m_heap.Intern("prototype"), true);
    if (proto != nullptr && proto->Value().IsObject()) object->SetProto(proto->Value().GetObject());
}

// Names compare by the root movie's rule.
bool ActionInterpreter::RegistryCaseSensitive() const {
    const ScriptPlayer* root = m_player != nullptr ? m_player->RootMovie() : nullptr;
    return (root != nullptr ? root->GetDwzVersion() : m_version) >= 7;
}

ActionInterpreter::ClassTable::~ClassTable() {
    names.ReleaseAll([this](void* constructor) { holds->Release(static_cast<ScriptObject*>(constructor)); });
}

bool ActionInterpreter::RegisterClass(const std::string& name, ScriptObject* constructor) {
    std::unique_ptr<ClassTable>& table = m_registeredClasses[m_context];
    if (table == nullptr) table = std::make_unique<ClassTable>(m_nativeHolds);
    const ScriptString* key = m_heap.Intern(name);
    const bool cs = RegistryCaseSensitive();
    void* old = nullptr;
    const bool had = table->names.Lookup(key, &old, cs);
    if (constructor != nullptr) {
        table->holds->Hold(constructor);
        table->names.Insert(key, constructor, cs);
    } else if (had) {
        table->names.Remove(key, cs);
    }
    if (had) table->holds->Release(static_cast<ScriptObject*>(old));
    return true;
}

ScriptObject* ActionInterpreter::RegisteredClass(const std::string& name) {
    const ScriptVariableTable* table = GetRegisteredClasses();
    void* constructor = nullptr;
    if (table == nullptr || !table->Lookup(m_heap.Intern(name), &constructor, RegistryCaseSensitive())) return nullptr;
    return static_cast<ScriptObject*>(constructor);
}

const ScriptVariableTable* ActionInterpreter::GetRegisteredClasses() const {
    auto found = m_registeredClasses.find(m_context);
    return found != m_registeredClasses.end() ? &found->second->names : nullptr;
}

bool ActionInterpreter::AnyRegisteredClass() const {
    for (const auto& [context, table] : m_registeredClasses)
        if (table->names.LiveEntries() != 0) return true;
    return false;
}

void ActionInterpreter::RestartTimeoutClock() {
    if (m_running) return;
    m_startMs = ClockMs();
    m_actionCounter = 0;
}
