// StringTools: upper and lower case by the rules of a locale.
#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeCaseMapper.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "zvmglue/globalization/GlobalizationGlue.h"
#include "zvmglueNatives.h"

namespace {

using namespace zvmglue::globalization;

NativeCaseMapper* MapperOf(ScriptObject* self) { return ObjectOf(self)->service<NativeCaseMapper>(); }

void CloseMapper(void* mapper) { closeCaseMapper(static_cast<NativeCaseMapper*>(mapper)); }

String* Convert(ZvmCore* core, ScriptObject* self, String* s, bool toLower) {
    CheckNull(self, s, "s");
    int32_t* status = ObjectOf(self)->status();
    char16_t* converted = nullptr;
    int32_t length = 0;
    {
        StringUtf16Buffer text(s);
        // The size first: a full mapping may make the text longer.
        const int32_t needed = convertCase(MapperOf(self), nullptr, 0, text.c_str(), text.length(), toLower, status);
        if (isFailure(status) || needed <= 0) return core->emptyString();
        converted = static_cast<char16_t*>(core->gc()->alloc(static_cast<size_t>(needed) * sizeof(char16_t), 0));
        length = convertCase(MapperOf(self), converted, needed, text.c_str(), text.length(), toLower, status) - 1;
    }
    if (isFailure(status) || length <= 0) return core->emptyString();
    String* result = NewString(core, converted, length);
    core->gc()->free(converted);
    return result;
}

}  // namespace

namespace zvmglue {

void StringTools_open(ZvmCore*, ScriptObject* self, String* requestedLocaleIDName) {
    CheckNull(self, requestedLocaleIDName, "requestedLocaleIDName");
    GlobalizationObject* object = ObjectOf(self);
    LocaleRecord* locale = LocaleFromName(requestedLocaleIDName, object->status());
    NativeCaseMapper* mapper = openCaseMapper(locale, object->status());
    closeLocale(locale);
    if (mapper == nullptr) ThrowNullArgument(self, "Constructor Failed");
    object->Attach(mapper, &CloseMapper);
}

String* StringTools_toLowerCase(ZvmCore* core, ScriptObject* self, String* s) { return Convert(core, self, s, true); }

String* StringTools_toUpperCase(ZvmCore* core, ScriptObject* self, String* s) { return Convert(core, self, s, false); }

String* StringTools_getLastOperationStatus(ZvmCore* core, ScriptObject* self) {
    return StatusString(core, *ObjectOf(self)->status());
}

String* StringTools_localeName(ZvmCore* core, ScriptObject* self, int32_t which) {
    return ServiceLocaleName(core, &MapperOf(self)->locales, which);
}

}  // namespace zvmglue
