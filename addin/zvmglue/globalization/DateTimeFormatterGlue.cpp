// DateTimeFormatter: dates and times by styles or a custom pattern, month and weekday names.
#include <cmath>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeDateFormat.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "zvmglue/globalization/GlobalizationGlue.h"
#include "zvmglueNatives.h"

namespace {

using namespace zvmglue::globalization;

constexpr int32_t kInvalidEnumError = 2008;
constexpr int32_t kPatternUnits = 128;
constexpr int32_t kNameUnits = 64;
// The years the platform's calendar formats.
constexpr double kFirstYear = 1601;
constexpr double kLastYear = 30827;

struct StyleName {
    const char* text;
    uint32_t style;
};

const StyleName kStyleNames[] = {
    {"custom", kCustomStyle}, {"long", kLongStyle},     {"short", kShortStyle},
    {"none", kNoneStyle},     {"medium", kMediumStyle},
};

NativeDateFormat* FormatOf(ScriptObject* self) { return ObjectOf(self)->service<NativeDateFormat>(); }

void CloseFormat(void* format) { closeDateFormat(static_cast<NativeDateFormat*>(format)); }

[[noreturn]] void ThrowInvalid(ScriptObject* self, const char* name) {
    reinterpret_cast<ZvmObject*>(self)->toplevel()->throwArgumentErrorNamed(kInvalidEnumError, name);
}

// A style argument: one of the interned constants, by identity.
uint32_t StyleOf(ZvmCore* core, ScriptObject* self, String* text, const char* name) {
    CheckNull(self, text, name);
    for (const StyleName& row : kStyleNames)
        if (IsConstant(core, text, row.text)) return row.style;
    ThrowInvalid(self, name);
}

// Reads a text result into first units, else into a buffer of the exact size.
template <class Read>
String* TextResult(ZvmCore* core, int32_t firstUnits, int32_t* status, Read&& read) {
    char16_t units[kPatternUnits];
    const int32_t firstCapacity = firstUnits < kPatternUnits ? firstUnits : kPatternUnits;
    int32_t length = read(units, firstCapacity, status);
    if (*status != kBufferOverflowError) return isFailure(status) ? nullptr : NewString(core, units, length - 1);
    const int32_t needed = read(nullptr, 0, status);
    if (isFailure(status) || needed <= 0) return nullptr;
    auto* large = static_cast<char16_t*>(core->gc()->alloc(static_cast<size_t>(needed) * sizeof(char16_t), 0));
    length = read(large, needed, status);
    String* result = isFailure(status) ? nullptr : NewString(core, large, length - 1);
    core->gc()->free(large);
    return result;
}

}  // namespace

namespace zvmglue {

void DateTimeFormatter_open(ZvmCore* core, ScriptObject* self, String* requestedLocaleIDName, String* dateStyle,
                            String* timeStyle) {
    CheckNull(self, requestedLocaleIDName, "requestedLocaleIDName");
    const uint32_t date = StyleOf(core, self, dateStyle, "dateStyle");
    const uint32_t time = StyleOf(core, self, timeStyle, "timeStyle");
    GlobalizationObject* object = ObjectOf(self);
    LocaleRecord* locale = LocaleFromName(requestedLocaleIDName, object->status());
    NativeDateFormat* format = openDateFormat(date, time, locale, object->status());
    closeLocale(locale);
    if (format == nullptr) ThrowNullArgument(self, "Constructor Failed");
    object->Attach(format, &CloseFormat);
}

void DateTimeFormatter_setDateTimeStyles(ZvmCore* core, ScriptObject* self, String* dateStyle, String* timeStyle) {
    const uint32_t date = StyleOf(core, self, dateStyle, "dateStyle");
    const uint32_t time = StyleOf(core, self, timeStyle, "timeStyle");
    setDateStyles(FormatOf(self), date, time, ObjectOf(self)->status());
}

static String* StyleString(ZvmCore* core, ScriptObject* self, int32_t which) {
    const int32_t style = getStyle(FormatOf(self), which, ObjectOf(self)->status());
    for (const StyleName& row : kStyleNames)
        if (static_cast<int32_t>(row.style) == style) return core->internConstantString(row.text);
    ThrowInvalid(self, which == kDateStyleQuery ? "dateStyle" : "timeStyle");
}

String* DateTimeFormatter_getDateStyle(ZvmCore* core, ScriptObject* self) {
    return StyleString(core, self, kDateStyleQuery);
}

String* DateTimeFormatter_getTimeStyle(ZvmCore* core, ScriptObject* self) {
    return StyleString(core, self, kTimeStyleQuery);
}

String* DateTimeFormatter_getDateTimePattern(ZvmCore* core, ScriptObject* self) {
    NativeDateFormat* format = FormatOf(self);
    String* pattern = TextResult(core, kPatternUnits, ObjectOf(self)->status(),
                                 [&](char16_t* buffer, int32_t capacity, int32_t* status) {
                                     return getPattern(format, buffer, capacity, status);
                                 });
    return pattern != nullptr ? pattern : core->emptyString();
}

void DateTimeFormatter_setDateTimePattern(ZvmCore*, ScriptObject* self, String* pattern) {
    CheckNull(self, pattern, "pattern");
    StringUtf16Buffer units(pattern);
    applyPattern(FormatOf(self), units.c_str(), units.length(), ObjectOf(self)->status());
}

String* DateTimeFormatter_formatParts(ZvmCore* core, ScriptObject* self, double year, double month, double day,
                                      double hours, double minutes, double seconds, bool isUTC) {
    int32_t* status = ObjectOf(self)->status();
    // A Date without a valid time has NaN parts, which fail here too.
    if (!(year >= kFirstYear && year <= kLastYear)) {
        *status = kIllegalArgumentError;
        return core->emptyString();
    }
    const DateTimeParts parts{static_cast<int32_t>(year),
                              static_cast<int32_t>(month),
                              static_cast<int32_t>(day),
                              static_cast<int32_t>(hours),
                              static_cast<int32_t>(minutes),
                              static_cast<int32_t>(seconds),
                              isUTC};
    NativeDateFormat* format = FormatOf(self);
    String* text = TextResult(core, kPatternUnits, status, [&](char16_t* buffer, int32_t capacity, int32_t* out) {
        return formatDate(format, &parts, buffer, capacity, out);
    });
    return text != nullptr ? text : core->emptyString();
}

int32_t DateTimeFormatter_nameList(ZvmCore*, ScriptObject* self, bool months, String* nameStyle, String* context) {
    CheckNull(self, nameStyle, "nameStyle");
    CheckNull(self, context, "context");
    const bool standalone = context->equalsLatin1("standalone");
    if (!standalone && !context->equalsLatin1("format")) ThrowInvalid(self, "context");
    const bool full = nameStyle->equalsLatin1("full");
    const bool longAbbreviation = nameStyle->equalsLatin1("longAbbreviation");
    const bool shortAbbreviation = nameStyle->equalsLatin1("shortAbbreviation");
    if (months) {
        if (full) return standalone ? kStandaloneMonthNames : kMonthNames;
        if (longAbbreviation || shortAbbreviation) return kShortMonthNames;
    } else {
        if (full) return kWeekdayNames;
        if (longAbbreviation) return kShortWeekdayNames;
        if (shortAbbreviation) return kNarrowStandaloneWeekdayNames;
    }
    ThrowInvalid(self, "nameStyle");
}

int32_t DateTimeFormatter_nameCount(ZvmCore*, ScriptObject* self, int32_t list) {
    int32_t* status = ObjectOf(self)->status();
    const int32_t count = countNames(FormatOf(self), list, status);
    return isFailure(status) ? 0 : count;
}

String* DateTimeFormatter_nameAt(ZvmCore* core, ScriptObject* self, int32_t list, int32_t index) {
    NativeDateFormat* format = FormatOf(self);
    return TextResult(core, kNameUnits, ObjectOf(self)->status(),
                      [&](char16_t* buffer, int32_t capacity, int32_t* status) {
                          return getName(format, list, index, buffer, capacity, status);
                      });
}

int32_t DateTimeFormatter_getFirstWeekday(ZvmCore*, ScriptObject* self) {
    return getStyle(FormatOf(self), kFirstWeekdayQuery, ObjectOf(self)->status());
}

String* DateTimeFormatter_getLastOperationStatus(ZvmCore* core, ScriptObject* self) {
    return StatusString(core, *ObjectOf(self)->status());
}

String* DateTimeFormatter_localeName(ZvmCore* core, ScriptObject* self, int32_t which) {
    return ServiceLocaleName(core, &FormatOf(self)->locales, which);
}

}  // namespace zvmglue
