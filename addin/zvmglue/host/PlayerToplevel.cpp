#include "zvmglue/host/PlayerToplevel.h"

#include "core/IntervalMgr.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ClassTable.h"
#include "vm/core/Exception.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

#include <cmath>

namespace {

// The blend modes by name, in the order of their values.
// clang-format off
constexpr EnumEntry kBlendModes[] = {
    {"opaque", 0}, {"normal", 1}, {"layer", 2}, {"multiply", 3}, {"screen", 4}, {"lighten", 5},
    {"darken", 6}, {"difference", 7}, {"add", 8}, {"subtract", 9}, {"invert", 10}, {"alpha", 11},
    {"erase", 12}, {"overlay", 13}, {"hardlight", 14}, {"shader", 15}, {nullptr, 0},
};
// clang-format on

}  // namespace

PlayerToplevel::PlayerToplevel(AbcScope* builtinEnv) : Toplevel(builtinEnv), m_startTime(GetCurrentTimeMillis()) {}

PlayerToplevel::~PlayerToplevel() {
    m_playerClasses = nullptr;
    m_devices = nullptr;
}

bool PlayerToplevel::gcTrace(zvm::GC* gc, size_t cursor) {
    Toplevel::gcTrace(gc, cursor);
    m_playerClasses.gcTrace(gc);
    m_devices.gcTrace(gc);
    return false;
}

PlayerZvmCore* PlayerToplevel::playerCore() const { return PlayerCoreOf(core()); }

ClassClosure* PlayerToplevel::FindClassByName(String* name) {
    Atom found = kUndefinedAtom;
    if (!playerCore()->FindDefinition(name, &found) || atomKind(found) != kObjectType || atomIsNull(found))
        return nullptr;
    return static_cast<ZvmObject*>(atomPtr(found))->asClassClosure();
}

void PlayerToplevel::SetPlayerClasses(ClassTable* table) {
    m_playerClasses = table;
    m_classTraitsCache.assign(table != nullptr ? table->count() : 0, nullptr);
}

ClassClosure* PlayerToplevel::GetPlayerClass(uint32_t classId) {
    if (m_playerClasses == nullptr || classId >= m_playerClasses->count()) return nullptr;
    return m_playerClasses->getClass(classId);
}

Traits* PlayerToplevel::GetClassTraits(uint32_t classId) {
    if (classId >= m_classTraitsCache.size()) {
        PlayerTrace("Assert failed: zvmglue/PlayerToplevel.cpp(%d)\n", __LINE__);
        return nullptr;
    }
    if (m_classTraitsCache[classId] == nullptr) {
        if (ClassClosure* cls = GetPlayerClass(classId)) m_classTraitsCache[classId] = cls->itraits();
    }
    return m_classTraitsCache[classId];
}

int32_t PlayerToplevel::GetTimer() const {
    double elapsed = GetCurrentTimeMillis() - m_startTime;
    // The count wraps as a 32-bit signed integer, as script's int does.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::floor(elapsed))));
}

bool PlayerToplevel::AddMovie(ScriptPlayer* movie) {
    if (movie == nullptr || HasMovie(movie) || m_movieCount == kMaxMovies) return false;
    m_movies[m_movieCount++] = movie;
    return true;
}

void PlayerToplevel::RemoveMovie(ScriptPlayer* movie) {
    for (int32_t i = 0; i < m_movieCount; ++i) {
        if (m_movies[i] != movie) continue;
        m_movies[i] = m_movies[--m_movieCount];
        m_movies[m_movieCount] = nullptr;
        return;
    }
}

bool PlayerToplevel::HasMovie(const ScriptPlayer* movie) const {
    for (int32_t i = 0; i < m_movieCount; ++i) {
        if (m_movies[i] == movie) return true;
    }
    return false;
}

void PlayerToplevel::ClearMovieIntervals(IntervalMgr* intervals) {
    if (intervals == nullptr) return;
    for (int32_t i = 0; i < m_movieCount; ++i) intervals->CancelOwnedBy(m_movies[i]);
}

void PlayerToplevel::ArrayToFloats(ScriptObject* value, uint32_t count, double* out, uint8_t* busy) {
    auto* array = value != nullptr ? reinterpret_cast<ZvmObject*>(value)->asArrayObject() : nullptr;
    if (array == nullptr) {
        if (busy != nullptr) *busy = 0;
        throwErrorOfClass(kArgumentErrorClassIndex, kNotAnArrayError);
    }
    ZvmCore* vm = core();
    Exception* failure = nullptr;
    PlayerZvmCore::Guarded(
        vm,
        [&] {
            const uint32_t length = array->getLengthProperty();
            for (uint32_t i = 0; i < count; ++i) out[i] = i < length ? vm->number(array->getUintProperty(i)) : 0.0;
        },
        [&](Exception* exception) { failure = exception; });
    if (failure != nullptr) {
        if (busy != nullptr) *busy = 0;
        vm->throwException(failure);
    }
}

void PlayerToplevel::CheckNullArgument(Atom value, const char* /*name*/) {
    if (atomIsNull(value) || value == kUndefinedAtom) throwErrorOfClass(kTypeErrorClassIndex, kNullArgumentError);
}

void PlayerToplevel::CheckNonNegative(double value) {
    if (value < 0) throwErrorOfClass(kRangeErrorClassIndex, kNegativeArgumentError);
}

void PlayerToplevel::CheckArgumentCount(int32_t given, int32_t required) {
    if (given < required) throwErrorOfClass(kArgumentErrorClassIndex, kArgumentCountError);
}

String* PlayerToplevel::ValueToString(Atom value) {
    ZvmCore* vm = core();
    if (vm->atomToXML(value) != nullptr || vm->atomToXMLList(value) != nullptr) return vm->toXMLString(value);
    return vm->string(value);
}

String* PlayerToplevel::EnumToString(const EnumEntry* table, int32_t value) {
    for (const EnumEntry* row = table; row->text != nullptr; ++row) {
        if (row->value == value) return core()->internConstantString(row->text);
    }
    throwErrorOfClass(kArgumentErrorClassIndex, kInvalidEnumError);
}

int32_t PlayerToplevel::StringToEnum(const EnumEntry* table, String* text) {
    if (text == nullptr) throwErrorOfClass(kTypeErrorClassIndex, kNullArgumentError);
    for (const EnumEntry* row = table; row->text != nullptr; ++row) {
        if (text->equalsLatin1(row->text)) return row->value;
    }
    throwErrorOfClass(kArgumentErrorClassIndex, kInvalidEnumError);
}

ScriptObject* PlayerToplevel::CreateRectangle(double x, double y, double width, double height) {
    ClassClosure* cls = GetPlayerClass(zvmglue::kRectangleClassId);
    ZvmCore* vm = core();
    Atom argv[5] = {cls->toAtom(), vm->doubleToAtom(x), vm->doubleToAtom(y), vm->doubleToAtom(width),
                    vm->doubleToAtom(height)};
    return reinterpret_cast<ScriptObject*>(atomPtr(cls->construct(4, argv)));
}

ScriptObject* PlayerToplevel::CreateRectangleFromBounds(double xmin, double ymin, double xmax, double ymax) {
    return CreateRectangle(xmin, ymin, xmax - xmin, ymax - ymin);
}

String* PlayerToplevel::BlendModeName(int32_t mode) { return EnumToString(kBlendModes, mode); }

int32_t PlayerToplevel::GetBlendModeNumber(String* text) {
    if (text == nullptr) throwErrorOfClass(kArgumentErrorClassIndex, kInvalidEnumError);
    return StringToEnum(kBlendModes, text);
}

void PlayerToplevel::ParseQualifiedName(const char16_t* units, int32_t length, int32_t* packageEnd,
                                        int32_t* nameStart) {
    // The last "::" wins; without one, the last ".".
    for (int32_t i = length - 2; i >= 0; --i) {
        if (units[i] == u':' && units[i + 1] == u':') {
            *packageEnd = i;
            *nameStart = i + 2;
            return;
        }
    }
    for (int32_t i = length - 1; i >= 0; --i) {
        if (units[i] == u'.') {
            *packageEnd = i;
            *nameStart = i + 1;
            return;
        }
    }
    *packageEnd = 0;
    *nameStart = 0;
}

ClassClosure* PlayerToplevel::workerClass() const {
    return const_cast<PlayerToplevel*>(this)->GetPlayerClass(zvmglue::kWorkerClassId);
}

ClassClosure* PlayerToplevel::workerDomainClass() const {
    return const_cast<PlayerToplevel*>(this)->GetPlayerClass(zvmglue::kWorkerDomainClassId);
}
