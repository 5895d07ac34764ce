#include "zvmglue/host/PlayerToplevel.h"

#include "core/CharsetTable.h"
#include "core/GeomMatrix.h"
#include "core/IntervalMgr.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/ColorTransformRecord.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/SymbolClassMap.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ClassTable.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/DataIOBase.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The blend modes by name, in the order of their values.
// clang-format off
constexpr EnumEntry kBlendModes[] = {
    {"opaque", 0}, {"normal", 1}, {"layer", 2}, {"multiply", 3}, {"screen", 4}, {"lighten", 5},
    {"darken", 6}, {"difference", 7}, {"add", 8}, {"subtract", 9}, {"invert", 10}, {"alpha", 11},
    {"erase", 12}, {"overlay", 13}, {"hardlight", 14}, {"shader", 15}, {nullptr, 0},
};
// clang-format on

constexpr uint32_t kSystemCodePage = 0;
constexpr double kTwipsPerPixel = 20;
// A colour multiplier's unit in its 8.8 fixed point.
constexpr double kMultiplierUnit = 256;
constexpr uint32_t kObjectEncodingAmf3 = 3;
// The system code page of a Latin locale is Windows Latin-1, as content of that system expects.
constexpr bool kPreferWindowsLatin = true;

// The charset names of the runtime's globals; a process without them (tools, tests) builds its
// own table once.
const HashTable* CharsetNames() {
    if (CoreGlobals* globals = CoreGlobals::Instance()) return globals->GetCharsetTable();
    static const HashTable* const own = BuildCharsetTable();
    return own;
}

// The code pages whose text is UTF-16: read in whole units, written two bytes a unit.
bool IsUTF16CodePage(uint32_t codePage) { return codePage == kCodePageUTF16LE || codePage == kCodePageUTF16BE; }

size_t UnitCount(const char16_t* units) {
    size_t n = 0;
    while (units[n] != 0) ++n;
    return n;
}

}  // namespace

PlayerToplevel::PlayerToplevel(AbcScope* builtinEnv) : Toplevel(builtinEnv), m_startTime(GetCurrentTimeMillis()) {}

PlayerToplevel::~PlayerToplevel() {
    m_playerClasses = nullptr;
    m_devices = nullptr;
    m_imeObject = nullptr;
}

bool PlayerToplevel::gcTrace(zvm::GC* gc, size_t cursor) {
    Toplevel::gcTrace(gc, cursor);
    m_playerClasses.gcTrace(gc);
    m_devices.gcTrace(gc);
    m_imeObject.gcTrace(gc);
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

ScriptObject* PlayerToplevel::CreatePoint(double x, double y) {
    ClassClosure* cls = GetPlayerClass(zvmglue::kPointClassId);
    ZvmCore* vm = core();
    Atom argv[3] = {cls->toAtom(), vm->doubleToAtom(x), vm->doubleToAtom(y)};
    return reinterpret_cast<ScriptObject*>(atomPtr(cls->construct(2, argv)));
}

ScriptObject* PlayerToplevel::CreateMatrix(const GeomMatrix& matrix) {
    ClassClosure* cls = GetPlayerClass(zvmglue::kMatrixClassId);
    ZvmCore* vm = core();
    Atom argv[7] = {cls->toAtom(),
                    vm->doubleToAtom(matrix.GetA()),
                    vm->doubleToAtom(matrix.GetB()),
                    vm->doubleToAtom(matrix.GetC()),
                    vm->doubleToAtom(matrix.GetD()),
                    vm->doubleToAtom(matrix.tx / kTwipsPerPixel),
                    vm->doubleToAtom(matrix.ty / kTwipsPerPixel)};
    return reinterpret_cast<ScriptObject*>(atomPtr(cls->construct(6, argv)));
}

ScriptObject* PlayerToplevel::CreateColorTransform(const ColorTransformRecord& transform) {
    ClassClosure* cls = GetPlayerClass(zvmglue::kColorTransformClassId);
    ZvmCore* vm = core();
    Atom argv[9] = {cls->toAtom(),
                    vm->doubleToAtom(transform.rMul / kMultiplierUnit),
                    vm->doubleToAtom(transform.gMul / kMultiplierUnit),
                    vm->doubleToAtom(transform.bMul / kMultiplierUnit),
                    vm->doubleToAtom(transform.aMul / kMultiplierUnit),
                    vm->doubleToAtom(transform.rAdd),
                    vm->doubleToAtom(transform.gAdd),
                    vm->doubleToAtom(transform.bAdd),
                    vm->doubleToAtom(transform.aAdd)};
    return reinterpret_cast<ScriptObject*>(atomPtr(cls->construct(8, argv)));
}

String* PlayerToplevel::BlendModeName(int32_t mode) { return EnumToString(kBlendModes, mode); }

int32_t PlayerToplevel::GetBlendModeNumber(String* text) {
    if (text == nullptr) throwErrorOfClass(kArgumentErrorClassIndex, kInvalidEnumError);
    return StringToEnum(kBlendModes, text);
}

ScriptObject* PlayerToplevel::GetDefinitionNames(const DomainEnv* domain) {
    ArrayObject* names = ArrayClass::newArray(getBuiltinClass(kArrayClassIndex), 0);
    const ScriptTable* table =
        domain != nullptr && domain->domain() != nullptr ? domain->domain()->namedScripts() : nullptr;
    if (table == nullptr) return reinterpret_cast<ScriptObject*>(names);
    ZvmCore* vm = core();
    uint32_t count = 0;
    for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
        String* name = table->keyAt(i);
        const Namespace* ns = table->nsAt(i);
        String* uri = ns != nullptr ? ns->uri() : nullptr;
        if (uri != nullptr && uri->length() > 0)
            name = String::append(String::append(uri, vm->internConstantString("::")), name);
        names->set(count++, name->toAtom());
    }
    return reinterpret_cast<ScriptObject*>(names);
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

ScriptPlayer* PlayerToplevel::GetScriptPlayer() const {
    if (ScriptPlayer* running = playerCore()->RunningMovie()) return running;
    return m_movieCount > 0 ? m_movies[0] : nullptr;
}

bool PlayerToplevel::IsLocalTrusted() const {
    PlayerZvmCore* host = playerCore();
    if (host->codeContext() == nullptr) {
        PlayerTrace("Assert failed: zvmglue/PlayerToplevel.cpp(%d)\n", __LINE__);
        const_cast<PlayerToplevel*>(this)->throwErrorOfClass(kSecurityErrorClassIndex, kNoRunningCodeError);
    }
    const SecurityContext* context = host->RunningCodeSecurityContext();
    return context != nullptr && context->GetSandboxType() == SecurityContext::kLocalTrusted;
}

uint32_t PlayerToplevel::CodePageOf(String* charsetName) const {
    if (charsetName == nullptr) return kSystemCodePage;
    int codePage = -1;
    {
        StringUtf8Buffer name(charsetName);
        codePage = LookupCharset(CharsetNames(), name.c_str());
    }
    if (codePage == 0) PlayerTrace("Assert failed: zvmglue/PlayerToplevel.cpp(%d)\n", __LINE__);
    return codePage > 0 ? static_cast<uint32_t>(codePage) : kSystemCodePage;
}

String* PlayerToplevel::DecodeMultiByte(uint32_t codePage, uint32_t length, const uint8_t* bytes) {
    ZvmCore* vm = core();
    const bool utf16 = IsUTF16CodePage(codePage);
    // Whole units only for UTF-16; then a terminator of the code page's width. The block is
    // the C heap's (aligned for units) and freed before anything can raise.
    const size_t count = utf16 ? length & ~1u : length;
    auto* text = static_cast<char*>(std::calloc(count + 2, 1));
    if (text == nullptr) throwErrorOfClass(kMemoryErrorClassIndex, kMemoryError);
    if (count > 0) std::memcpy(text, bytes, count);
    uint32_t units = 0;
    char16_t* decoded = nullptr;
    if (codePage == kSystemCodePage) {
        decoded = ConvertPlatformToUTF16(text, kEncodingSystem, kPreferWindowsLatin, &units);
    } else {
        decoded = CodePageToUTF16(text, static_cast<int>(codePage));
        units = static_cast<uint32_t>(UnitCount(decoded));
    }
    std::free(text);
    String* result = String::createUTF16(vm, decoded, static_cast<int32_t>(units));
    std::free(decoded);
    return result != nullptr ? result : vm->emptyString();
}

void PlayerToplevel::EncodeMultiByte(uint32_t codePage, String* text, DataOutput* output) {
    if (text == nullptr || output == nullptr) return;
    const int32_t length = text->length();
    auto* units = static_cast<char16_t*>(std::calloc(static_cast<size_t>(length) + 1, sizeof(char16_t)));
    if (units == nullptr) throwErrorOfClass(kMemoryErrorClassIndex, kMemoryError);
    for (int32_t i = 0; i < length; ++i) units[i] = text->charAt(i);
    char* encoded = nullptr;
    if (codePage == kSystemCodePage) {
        StringUtf8Buffer utf8(text);
        encoded = ConvertUTF8ToPlatform(utf8.c_str(), kEncodingSystem, kPreferWindowsLatin);
    } else {
        encoded = UTF16ToCodePage(units, static_cast<int>(codePage));
    }
    const char* out = encoded;
    size_t count = IsUTF16CodePage(codePage) ? 2 * UnitCount(units) : std::strlen(encoded);
    if (count == 0 && length > 0) {
        out = reinterpret_cast<const char*>(units);
        count = 2 * static_cast<size_t>(length);
    }
    // A write that raises (memory) must not leak the blocks.
    Exception* failure = nullptr;
    PlayerZvmCore::Guarded(
        core(), [&] { output->write(out, static_cast<uint32_t>(count)); },
        [&](Exception* exception) { failure = exception; });
    std::free(encoded);
    std::free(units);
    if (failure != nullptr) core()->throwException(failure);
}

String* PlayerToplevel::LegacyCodePageString(const char* text) {
    if (text == nullptr || !playerCore()->useCodePage()) return nullptr;
    uint32_t units = 0;
    char16_t* decoded = ConvertPlatformToUTF16(text, kEncodingSystem, kPreferWindowsLatin, &units);
    // Bytes the system code page rejects convert to nothing: the caller reads them as UTF-8.
    String* result =
        units > 0 || *text == 0 ? String::createUTF16(core(), decoded, static_cast<int32_t>(units)) : nullptr;
    std::free(decoded);
    return result;
}

Atom PlayerToplevel::ReadObject(uint32_t encoding, DataInput* input) {
    if (encoding >= kObjectEncodingAmf3 || PlayerZvmCore::s_hooks.readAmf0Object == nullptr)
        return Toplevel::readObject(encoding, input);
    return PlayerZvmCore::s_hooks.readAmf0Object(this, input);
}

void PlayerToplevel::WriteObject(uint32_t encoding, DataOutput* output, Atom value) {
    if (encoding >= kObjectEncodingAmf3 || PlayerZvmCore::s_hooks.writeAmf0Object == nullptr)
        return Toplevel::writeObject(encoding, output, value);
    PlayerZvmCore::s_hooks.writeAmf0Object(this, output, value);
}

void PlayerToplevel::InitBinaryData(ZvmObject* byteArray) {
    auto* array = dynamic_cast<ByteArrayObject*>(byteArray);
    if (array == nullptr) return;
    const Traits* classKey = array->traits();
    for (int32_t i = 0; i < m_movieCount; ++i) {
        const SymbolClassMap* map = m_movies[i]->SymbolClasses();
        const SCharacter* character = map != nullptr ? map->CharacterOf(classKey) : nullptr;
        if (character == nullptr || character->type != SCharacter::kBinaryData) continue;
        ByteArrayData& data = array->data();
        if (character->data != nullptr && character->dataLength > 0)
            data.write(character->data, static_cast<uint32_t>(character->dataLength));
        data.setPosition(0);
        return;
    }
}
