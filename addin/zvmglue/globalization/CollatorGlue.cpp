// Collator: locale-sensitive comparison over the globalization library's collator.
#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeCollator.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/globalization/GlobalizationGlue.h"
#include "zvmglueNatives.h"

namespace {

using namespace zvmglue::globalization;

constexpr int32_t kInvalidModeError = 1508;

NativeCollator* CollatorOf(ScriptObject* self) { return ObjectOf(self)->service<NativeCollator>(); }

void CloseCollator(void* collator) { closeCollator(static_cast<NativeCollator*>(collator)); }

int32_t Compare(ScriptObject* self, String* string1, String* string2) {
    CheckNull(self, string1, "string1");
    CheckNull(self, string2, "string2");
    StringUtf16Buffer a(string1);
    StringUtf16Buffer b(string2);
    return compareStrings(CollatorOf(self), a.c_str(), a.length(), b.c_str(), b.length(), ObjectOf(self)->status());
}

}  // namespace

namespace zvmglue {

void Collator_open(ZvmCore* core, ScriptObject* self, String* requestedLocaleIDName, String* initialMode) {
    CheckNull(self, requestedLocaleIDName, "requestedLocaleIDName");
    CheckNull(self, initialMode, "initialMode");
    GlobalizationObject* object = ObjectOf(self);
    LocaleRecord* locale = LocaleFromName(requestedLocaleIDName, object->status());
    NativeCollator* collator = openCollator(locale, object->status());
    closeLocale(locale);
    if (collator == nullptr) ThrowNullArgument(self, "Constructor Failed");
    object->Attach(collator, &CloseCollator);
    int32_t mode = kSortingMode;
    if (IsConstant(core, initialMode, "matching")) {
        mode = kMatchingMode;
    } else if (!IsConstant(core, initialMode, "sorting")) {
        reinterpret_cast<ZvmObject*>(self)->toplevel()->throwArgumentErrorNamed(kInvalidModeError, "initialMode");
    }
    int32_t status = kNoError;
    setCollatorMode(collator, mode, &status);
    mergeStatus(object->status(), status);
}

bool Collator_option(ZvmCore*, ScriptObject* self, uint32_t bit) {
    int32_t ignored = kNoError;
    return getCollatorOption(CollatorOf(self), bit, &ignored) != 0;
}

void Collator_setOption(ZvmCore*, ScriptObject* self, uint32_t bit, bool on) {
    setCollatorOption(CollatorOf(self), bit, on, ObjectOf(self)->status());
}

int32_t Collator_compare(ZvmCore*, ScriptObject* self, String* string1, String* string2) {
    const int32_t result = Compare(self, string1, string2);
    return result == 0 || result == 1 ? result : -1;
}

bool Collator_equals(ZvmCore*, ScriptObject* self, String* string1, String* string2) {
    return Compare(self, string1, string2) == 0;
}

String* Collator_getLastOperationStatus(ZvmCore* core, ScriptObject* self) {
    return StatusString(core, *ObjectOf(self)->status());
}

String* Collator_localeName(ZvmCore* core, ScriptObject* self, int32_t which) {
    return ServiceLocaleName(core, &CollatorOf(self)->locales, which);
}

}  // namespace zvmglue
