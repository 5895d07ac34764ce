// NumberFormatterWorker: the members NumberFormatter and CurrencyFormatter share, over one
// native number format of decimal or currency style.
#include <cmath>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeNumberFormat.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/GC.h"
#include "zvmglue/globalization/GlobalizationGlue.h"
#include "zvmglueNatives.h"

namespace {

using namespace zvmglue::globalization;

// Formatting tries this many units first, then the exact size.
constexpr int32_t kFormatUnits = 1024;
constexpr int32_t kTextUnits = 256;
constexpr int32_t kNoIndex = 2147483647;
constexpr int32_t kOutOfMemoryError = 1000;

NativeNumberFormat* FormatOf(ScriptObject* self) { return ObjectOf(self)->service<NativeNumberFormat>(); }

void CloseFormat(void* format) { closeNumberFormat(static_cast<NativeNumberFormat*>(format)); }

ArrayObject* ArrayOf(ScriptObject* array) {
    return array != nullptr ? reinterpret_cast<ZvmObject*>(array)->asArrayObject() : nullptr;
}

// Integers that cannot get their buffer raise MemoryError; Numbers an IllegalOperationError.
[[noreturn]] void ThrowIntegerBufferError(ScriptObject* self) {
    reinterpret_cast<ZvmObject*>(self)->toplevel()->throwErrorOfClass(Toplevel::kMemoryErrorClassIndex,
                                                                      kOutOfMemoryError);
}
[[noreturn]] void ThrowNumberBufferError(ScriptObject* self) {
    ThrowGlobalizationError(self, "NumberFormatterWorker:formatNumber");
}

// Formats with the given call into a buffer of kFormatUnits, else into one of the exact size;
// when that buffer cannot be had, noMemory raises the error.
template <class FormatCall>
String* Formatted(ZvmCore* core, ScriptObject* self, void (*noMemory)(ScriptObject*), FormatCall&& format) {
    char16_t units[kFormatUnits];
    int32_t status = kNoError;
    int32_t length = format(units, kFormatUnits, &status);
    if (status != kBufferOverflowError)
        return isFailure(&status) ? core->emptyString() : NewString(core, units, length - 1);
    const int32_t needed = format(nullptr, 0, &status);
    if (isFailure(&status) || needed <= 0) return core->emptyString();
    auto* large =
        static_cast<char16_t*>(core->gc()->alloc(static_cast<size_t>(needed) * sizeof(char16_t), zvm::kGCCanFail));
    if (large == nullptr) noMemory(self);
    length = format(large, needed, &status);
    String* result = isFailure(&status) ? core->emptyString() : NewString(core, large, length - 1);
    core->gc()->free(large);
    return result;
}

// The status the formatting left, kept by the object.
template <class FormatCall>
String* FormattedWithStatus(ZvmCore* core, ScriptObject* self, void (*noMemory)(ScriptObject*), FormatCall&& format) {
    int32_t* objectStatus = ObjectOf(self)->status();
    return Formatted(core, self, noMemory, [&](char16_t* buffer, int32_t capacity, int32_t* status) {
        const int32_t result = format(buffer, capacity, status);
        *objectStatus = *status;
        return result;
    });
}

// A text setting or the grouping pattern: the stored text, else the locale's.
template <class Getter>
String* TextSetting(ZvmCore* core, ScriptObject* self, Getter&& get) {
    char16_t units[kTextUnits] = {};
    int32_t status = kNoError;
    const int32_t needed = get(nullptr, 0, &status);
    if (isFailure(&status) || needed <= 0) {
        *ObjectOf(self)->status() = isFailure(&status) ? status : kPlatformAPIFailed;
        ThrowGlobalizationError(self, "getTextAttributeOrSymbol");
    }
    if (needed > kTextUnits) {
        *ObjectOf(self)->status() = kBufferOverflowError;
        ThrowGlobalizationError(self, "getTextAttributeOrSymbol");
    }
    const int32_t length = get(units, kTextUnits, &status);
    return NewString(core, units, length > 0 ? length - 1 : 0);
}

template <class Setter>
void SetText(ScriptObject* self, String* value, const char* name, Setter&& set) {
    CheckNull(self, value, name);
    StringUtf16Buffer units(value);
    set(units.c_str(), units.length(), ObjectOf(self)->status());
}

void PutIndexes(ZvmCore* core, ScriptObject* result, double start, double end) {
    ArrayObject* where = ArrayOf(result);
    if (where == nullptr) return;
    where->set(0, core->doubleToAtom(start));
    where->set(1, core->doubleToAtom(end));
}

}  // namespace

namespace zvmglue {

void NumberFormatterWorker_open(ZvmCore*, ScriptObject* self, String* requestedLocaleIDName, uint32_t style) {
    CheckNull(self, requestedLocaleIDName, "requestedLocaleIDName");
    GlobalizationObject* object = ObjectOf(self);
    LocaleRecord* locale = LocaleFromName(requestedLocaleIDName, object->status());
    NativeNumberFormat* format = openNumberFormat(style, locale, object->status());
    closeLocale(locale);
    if (format == nullptr) ThrowNullArgument(self, "Constructor Failed");
    object->Attach(format, &CloseFormat);
}

String* NumberFormatterWorker_getLastOperationStatus(ZvmCore* core, ScriptObject* self) {
    return StatusString(core, *ObjectOf(self)->status());
}

String* NumberFormatterWorker_localeName(ZvmCore* core, ScriptObject* self, int32_t which) {
    return ServiceLocaleName(core, &FormatOf(self)->locales, which);
}

int32_t NumberFormatterWorker_attribute(ZvmCore*, ScriptObject* self, int32_t index) {
    int32_t ignored = kNoError;
    return getNumberAttribute(FormatOf(self), index, &ignored);
}

void NumberFormatterWorker_setAttribute(ZvmCore*, ScriptObject* self, int32_t index, int32_t value) {
    setNumberAttribute(FormatOf(self), index, value, ObjectOf(self)->status());
}

String* NumberFormatterWorker_text(ZvmCore* core, ScriptObject* self, int32_t index) {
    NativeNumberFormat* format = FormatOf(self);
    return TextSetting(core, self, [&](char16_t* buffer, int32_t capacity, int32_t* status) {
        return getTextAttribute(format, index, buffer, capacity, status);
    });
}

void NumberFormatterWorker_setText(ZvmCore*, ScriptObject* self, int32_t index, String* value) {
    NativeNumberFormat* format = FormatOf(self);
    SetText(self, value, "value", [&](const char16_t* units, int32_t length, int32_t* status) {
        setTextAttribute(format, index, units, length, status);
    });
}

String* NumberFormatterWorker_getGroupingPattern(ZvmCore* core, ScriptObject* self) {
    NativeNumberFormat* format = FormatOf(self);
    return TextSetting(core, self, [&](char16_t* buffer, int32_t capacity, int32_t* status) {
        return getGroupingPattern(format, buffer, capacity, status);
    });
}

void NumberFormatterWorker_setGroupingPattern(ZvmCore*, ScriptObject* self, String* value) {
    NativeNumberFormat* format = FormatOf(self);
    SetText(self, value, "value", [&](const char16_t* units, int32_t length, int32_t* status) {
        setGroupingPattern(format, units, length, status);
    });
}

String* NumberFormatterWorker_formatInt(ZvmCore* core, ScriptObject* self, int32_t value) {
    NativeNumberFormat* format = FormatOf(self);
    return FormattedWithStatus(core, self, &ThrowIntegerBufferError,
                               [&](char16_t* buffer, int32_t capacity, int32_t* status) {
                                   return formatInteger(format, value, buffer, capacity, status);
                               });
}

String* NumberFormatterWorker_formatUint(ZvmCore* core, ScriptObject* self, uint32_t value) {
    NativeNumberFormat* format = FormatOf(self);
    return FormattedWithStatus(core, self, &ThrowIntegerBufferError,
                               [&](char16_t* buffer, int32_t capacity, int32_t* status) {
                                   return formatInteger(format, value, buffer, capacity, status);
                               });
}

String* NumberFormatterWorker_formatNumber(ZvmCore* core, ScriptObject* self, double value, bool withCurrencySymbol) {
    // NaN never reaches the platform and leaves the status as it was.
    if (std::isnan(value)) return core->internConstantString("NaN");
    NativeNumberFormat* format = FormatOf(self);
    const uint32_t mode = withCurrencySymbol ? kShowCurrencySymbol : kShowISOCode;
    return FormattedWithStatus(core, self, &ThrowNumberBufferError,
                               [&](char16_t* buffer, int32_t capacity, int32_t* status) {
                                   return formatDouble(format, value, mode, buffer, capacity, status);
                               });
}

double NumberFormatterWorker_parseNumber(ZvmCore* core, ScriptObject* self, String* text, int32_t mode,
                                         ScriptObject* result) {
    CheckNull(self, text, "parseString");
    int32_t* status = ObjectOf(self)->status();
    int32_t start = 0;
    int32_t end = 0;
    double value = 0;
    {
        StringUtf16Buffer units(text);
        end = units.length();
        value = parseNumberText(FormatOf(self), units.c_str(), &start, &end, mode, status);
    }
    if (isFailure(status)) {
        PutIndexes(core, result, kNoIndex, kNoIndex);
        return NAN;
    }
    if (mode == kParseWholeText && (start != 0 || end != text->length())) {
        *status = kParseError;
        return NAN;
    }
    PutIndexes(core, result, start, end);
    return value;
}

void NumberFormatterWorker_setCurrency(ZvmCore*, ScriptObject* self, String* currencyISOCode, String* currencySymbol) {
    CheckNull(self, currencyISOCode, "currencyISOCode");
    CheckNull(self, currencySymbol, "currencySymbol");
    NativeNumberFormat* format = FormatOf(self);
    int32_t* status = ObjectOf(self)->status();
    {
        StringUtf16Buffer code(currencyISOCode);
        setTextAttribute(format, kCurrencyISOCodeText, code.c_str(), code.length(), status);
    }
    if (isFailure(status)) return;
    StringUtf16Buffer symbol(currencySymbol);
    setTextAttribute(format, kCurrencySymbolText, symbol.c_str(), symbol.length(), status);
}

bool NumberFormatterWorker_symbolIsSafe(ZvmCore* core, ScriptObject* self, String* requestedISOCode) {
    CheckNull(self, requestedISOCode, "requestedISOCode");
    String* code = NumberFormatterWorker_text(core, self, kCurrencyISOCodeText);
    *ObjectOf(self)->status() = kNoError;
    return code->equals(*requestedISOCode);
}

double NumberFormatterWorker_parseCurrency(ZvmCore* core, ScriptObject* self, String* text, ScriptObject* result) {
    CheckNull(self, text, "value");
    int32_t* status = ObjectOf(self)->status();
    const int32_t capacity = text->length() + 1;
    auto* currency = static_cast<char16_t*>(core->gc()->alloc(static_cast<size_t>(capacity) * sizeof(char16_t), 1));
    double value = 0;
    {
        StringUtf16Buffer units(text);
        value = parseCurrencyText(FormatOf(self), units.c_str(), units.length(), currency, capacity, status);
    }
    String* found = isFailure(status) ? core->emptyString() : NewString(core, currency, -1);
    core->gc()->free(currency);
    if (ArrayObject* out = ArrayOf(result)) out->set(0, found->toAtom());
    return isFailure(status) ? NAN : value;
}

}  // namespace zvmglue
