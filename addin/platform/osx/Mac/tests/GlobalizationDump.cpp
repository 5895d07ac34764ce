// Prints what the services answer for each locale named on the command line, one fact a line
// ("de-DE decimal ,"), for check_babel.py to set beside python3-babel.
#include <cstdio>

#include "GlobalizationTestSupport.h"
#include "platform/osx/Mac/NativeDateFormat.h"
#include "platform/osx/Mac/NativeNumberFormat.h"
#include "vm/memory/GCHeap.h"

namespace {

void PrintText(const char* locale, const char* fact, const std::u16string& text) {
    std::printf("%s %s %s\n", locale, fact, U8(text).c_str());
}

void Dump(const char* name) {
    int32_t status = 0;
    LocaleRecord* locale = openLocale(name, &status);
    NativeNumberFormat* number = openNumberFormat(kCurrencyStyle, locale, &status);
    NativeNumberFormat* decimal = openNumberFormat(kDecimalStyle, locale, &status);
    char16_t text[256];
    getTextAttribute(decimal, kDecimalSeparatorText, text, 256, &status);
    PrintText(name, "decimal", text);
    getTextAttribute(decimal, kGroupingSeparatorText, text, 256, &status);
    PrintText(name, "group", text);
    getTextAttribute(number, kCurrencyISOCodeText, text, 256, &status);
    PrintText(name, "currency", text);
    getTextAttribute(number, kCurrencySymbolText, text, 256, &status);
    PrintText(name, "symbol", text);
    NativeDateFormat* date = openDateFormat(kLongStyle, kLongStyle, locale, &status);
    for (int32_t list : {kMonthNames, kWeekdayNames}) {
        const int32_t count = countNames(date, list, &status);
        for (int32_t i = 0; i < count; ++i) {
            getName(date, list, i, text, 256, &status);
            char fact[32];
            std::snprintf(fact, sizeof fact, "%s%d", list == kMonthNames ? "month" : "weekday", i);
            PrintText(name, fact, text);
        }
    }
    closeDateFormat(date);
    closeNumberFormat(decimal);
    closeNumberFormat(number);
    closeLocale(locale);
}

}  // namespace

int main(int argc, char** argv) {
    zvm::GCHeapConfig config;
    config.initialSize = 0;
    zvm::GCHeap::init(config);
    setCurrentLocaleForTesting(kTestCurrentLocale);
    for (int i = 1; i < argc; ++i) Dump(argv[i]);
    unloadAvailableLocales();
    zvm::GCHeap::destroy();
    return 0;
}
