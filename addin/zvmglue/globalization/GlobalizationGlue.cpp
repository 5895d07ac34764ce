// The globalization package's script objects, the helpers its natives share, and LocaleID.
#include "zvmglue/globalization/GlobalizationGlue.h"

#include <cstring>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/LocaleRecord.h"
#include "platform/osx/Mac/ServiceLocales.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/KitEntryPoints.h"
#include "zvmglueNatives.h"

namespace {

using namespace zvmglue::globalization;

// Texts of the accessors and of the canonical identifiers.
constexpr int32_t kTextCapacity = 256;
// A listed locale's name must fit here.
constexpr int32_t kListedNameCapacity = 32;
constexpr int32_t kOutOfMemoryError = 1000;
constexpr int32_t kGlobalizationError = 1067;

Toplevel* TopOf(ScriptObject* self) { return reinterpret_cast<ZvmObject*>(self)->toplevel(); }

LocaleRecord* RecordOf(ScriptObject* self) { return ObjectOf(self)->service<LocaleRecord>(); }

void CloseRecord(void* record) { closeLocale(static_cast<LocaleRecord*>(record)); }

// Copies a script string's UTF-8 text into a record of the kit allocator (null for null).
char* KitCopyUTF8(String* text) {
    if (text == nullptr) return nullptr;
    StringUtf8Buffer utf8(text);
    auto* copy = static_cast<char*>(zvm::kitAlloc(static_cast<size_t>(utf8.length()) + 1));
    std::memcpy(copy, utf8.c_str(), static_cast<size_t>(utf8.length()) + 1);
    return copy;
}

struct ServiceList {
    const char* service;
    const char* methodText;
};

// By the index the script classes pass: the texts that name them in errors, as they were.
const ServiceList kServiceLists[] = {
    {kCollationService, "Collator.getAvailableLocaleIDNames"},
    {kNumberFormatService, " CurrencyFormatter.getAvailableLocaleIDNames"},
    {kCalendarService, "DateTimeFormatter.getAvailableLocaleIDNames"},
    {kNumberFormatService, " NumberFormatter.getAvailableLocaleIDNames"},
    {kCollationService, "StringTools.getAvailableLocaleIDNames"},
};

// The names of a zero-filled list of copies: an empty name ends it.
struct NameList {
    const char** names = nullptr;
    uint32_t count = 0;
};

NameList CopyNames(ZvmCore* core, ScriptObject* array) {
    NameList list;
    auto* source = reinterpret_cast<ZvmObject*>(array)->asArrayObject();
    list.count = source != nullptr ? source->getLength() : 0;
    list.names = static_cast<const char**>(zvm::kitAllocZeroed(list.count + 1, sizeof(char*)));
    for (uint32_t i = 0; i < list.count; ++i) {
        const Atom element = source->get(i);
        char* copy = atomIsNull(element) ? nullptr : KitCopyUTF8(core->string(element));
        list.names[i] = copy != nullptr ? copy : static_cast<const char*>(zvm::kitAllocZeroed(1, 1));
    }
    return list;
}

void FreeNames(const NameList& list) {
    for (uint32_t i = 0; i < list.count; ++i) zvm::kitFree(const_cast<char*>(list.names[i]));
    zvm::kitFree(list.names);
}

}  // namespace

GlobalizationObject::~GlobalizationObject() { Attach(nullptr, nullptr); }

void GlobalizationObject::Attach(void* service, Closer close) {
    void* old = m_service;
    Closer oldClose = m_close;
    m_service = service;
    m_close = close;
    if (old != nullptr && oldClose != nullptr) oldClose(old);
}

GlobalizationClass::GlobalizationClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* GlobalizationClass::create(VTable* cvtable) { return createNative<GlobalizationClass>(cvtable); }

ZvmObject* GlobalizationClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<GlobalizationObject>(cls);
}

namespace zvmglue::globalization {

GlobalizationObject* ObjectOf(ScriptObject* self) { return reinterpret_cast<GlobalizationObject*>(self); }

void ThrowNullArgument(ScriptObject* self, const char* name) { TopOf(self)->throwNullArgumentError(name); }

void CheckNull(ScriptObject* self, const void* value, const char* name) {
    if (value == nullptr) ThrowNullArgument(self, name);
}

void ThrowGlobalizationError(ScriptObject* self, const char* text) {
    Toplevel* top = TopOf(self);
    top->throwErrorOfClass(Toplevel::kIllegalOperationErrorClassIndex, kGlobalizationError,
                           top->core()->newStringUTF8(text));
}

LocaleRecord* LocaleFromName(String* name, int32_t* status) {
    if (name == nullptr) return openLocale(nullptr, status);
    StringUtf8Buffer utf8(name);
    return openLocale(utf8.c_str(), status);
}

String* StatusString(ZvmCore* core, int32_t status) { return core->internConstantString(statusString(status)); }

String* ServiceLocaleName(ZvmCore* core, const ServiceLocales* locales, int32_t which) {
    char name[kTextCapacity] = {};
    int32_t status = kNoError;
    LocaleRecord* record = getServiceLocale(locales, which, &status);
    getLocaleName(record, name, kTextCapacity, &status);
    closeLocale(record);
    return core->newStringUTF8(name);
}

String* NewString(ZvmCore* core, const char16_t* units, int32_t length) { return core->newStringUTF16(units, length); }

bool IsConstant(ZvmCore* core, String* text, const char* constant) {
    return text == core->internConstantString(constant);
}

}  // namespace zvmglue::globalization

namespace zvmglue {

void LocaleID_open(ZvmCore*, ScriptObject* self, String* name) {
    CheckNull(self, name, "name");
    GlobalizationObject* object = ObjectOf(self);
    object->Attach(LocaleFromName(name, object->status()), &CloseRecord);
}

String* LocaleID_getName(ZvmCore* core, ScriptObject* self) {
    char name[kTextCapacity] = {};
    int32_t status = kNoError;
    getLocaleName(RecordOf(self), name, kTextCapacity, &status);
    return core->newStringUTF8(name);
}

String* LocaleID_getLastOperationStatus(ZvmCore* core, ScriptObject* self) {
    return StatusString(core, *ObjectOf(self)->status());
}

String* LocaleID_subtag(ZvmCore* core, ScriptObject* self, int32_t which) {
    using Accessor = int32_t (*)(const LocaleRecord*, char*, int32_t, int32_t*);
    static const Accessor kAccessors[] = {&getLanguage, &getScript, &getRegion, &getVariant};
    char text[kTextCapacity] = {};
    if (which >= 0 && which < 4) kAccessors[which](RecordOf(self), text, kTextCapacity, ObjectOf(self)->status());
    return core->newStringUTF8(text);
}

bool LocaleID_isRightToLeft(ZvmCore*, ScriptObject* self) {
    GlobalizationObject* object = ObjectOf(self);
    *object->status() = kNoError;
    int32_t ignored = kNoError;
    return getCharacterOrientation(RecordOf(self), &ignored) == 2;
}

int32_t LocaleID_keywordCount(ZvmCore*, ScriptObject* self) {
    return countKeywords(RecordOf(self), ObjectOf(self)->status());
}

String* LocaleID_keywordName(ZvmCore* core, ScriptObject* self, int32_t index) {
    char name[kTextCapacity] = {};
    if (getKeywordName(RecordOf(self), index, name, kTextCapacity, ObjectOf(self)->status()) == 0) return nullptr;
    return core->newStringUTF8(name);
}

String* LocaleID_keywordValue(ZvmCore* core, ScriptObject* self, String* keyword) {
    char value[kTextCapacity] = {};
    {
        StringUtf8Buffer name(keyword);
        getKeywordValue(RecordOf(self), name.c_str(), value, kTextCapacity, ObjectOf(self)->status());
    }
    return core->newStringUTF8(value);
}

void LocaleID_nullArgument(ZvmCore*, ScriptObject* self, String* name) {
    char text[kTextCapacity] = {};
    if (name != nullptr) {
        StringUtf8Buffer utf8(name);
        std::strncpy(text, utf8.c_str(), kTextCapacity - 1);
    }
    ThrowNullArgument(self, text);
}

ScriptObject* LocaleID_availableNames(ZvmCore* core, ScriptObject* self, int32_t which) {
    if (which < 0 || which >= static_cast<int32_t>(std::size(kServiceLists))) which = 0;
    const ServiceList& list = kServiceLists[which];
    int32_t status = kNoError;
    LocaleEnumeration* enumeration = openLocaleEnumeration(list.service, &status);
    if (enumeration == nullptr || status != kNoError) {
        closeLocaleEnumeration(enumeration);
        ThrowGlobalizationError(self, list.methodText);
    }
    Toplevel* top = TopOf(self);
    ArrayObject* names = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0u);
    while (nextEnumeratedLocale(enumeration, &status) != 0) {
        LocaleRecord* current = currentEnumeratedLocale(enumeration, &status);
        char name[kListedNameCapacity] = {};
        if (!isFailure(&status)) getLocaleName(current, name, kListedNameCapacity, &status);
        closeLocale(current);
        if (isFailure(&status)) {
            closeLocaleEnumeration(enumeration);
            if (status == kBufferOverflowError || status == kMemoryAllocationError)
                top->throwErrorOfClass(Toplevel::kIllegalOperationErrorClassIndex, kOutOfMemoryError);
            ThrowGlobalizationError(self, list.methodText);
        }
        names->push(core->newStringUTF8(name)->toAtom());
    }
    closeLocaleEnumeration(enumeration);
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(names));
}

ScriptObject* LocaleID_preferred(ZvmCore* core, ScriptObject* self, ScriptObject* want, ScriptObject* have,
                                 String* keyword) {
    const NameList wanted = CopyNames(core, want);
    const NameList had = CopyNames(core, have);
    char* service = KitCopyUTF8(keyword);
    int32_t status = kNoError;
    const int32_t placed = determinePreferred(wanted.names, had.names, service, &status);
    zvm::kitFree(service);
    Toplevel* top = TopOf(self);
    ArrayObject* result = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0u);
    for (int32_t i = 0; i < placed; ++i) result->push(core->newStringUTF8(had.names[i])->toAtom());
    FreeNames(wanted);
    FreeNames(had);
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(result));
}

}  // namespace zvmglue
