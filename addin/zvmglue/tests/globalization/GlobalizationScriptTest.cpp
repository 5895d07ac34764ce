// The globalization package from compiled script: every result a movie traces equals what the
// globalization library answers when called directly with the same arguments, and the argument
// errors and statuses script sees are those the classes promise.
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/LocaleRecord.h"
#include "platform/osx/Mac/NativeCaseMapper.h"
#include "platform/osx/Mac/NativeCollator.h"
#include "platform/osx/Mac/NativeDateFormat.h"
#include "platform/osx/Mac/NativeNumberFormat.h"
#include "platform/osx/Mac/PlatformLocale.h"
#include "platform/osx/Mac/ServiceLocales.h"

namespace {

using Lines = std::vector<std::string>;

std::u16string U16(const std::string& utf8) {
    std::u16string out(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(), static_cast<int32_t>(utf8.size()),
                  &error);
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string U8(const char16_t* units, int32_t length) {
    std::string out(static_cast<size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, units, length, &error);
    out.resize(static_cast<size_t>(written));
    return out;
}

// A text result of the buffer convention, read with the size first.
template <class Read>
std::string Text16(Read&& read, int32_t* status) {
    const int32_t needed = read(nullptr, 0, status);
    if (isFailure(status) || needed <= 0) return "";
    std::u16string buffer(static_cast<size_t>(needed), u'\0');
    const int32_t length = read(buffer.data(), needed, status);
    return length > 0 ? U8(buffer.data(), length - 1) : "";
}

template <class Read>
std::string Text8(Read&& read, int32_t* status) {
    char buffer[256] = {};
    read(buffer, 256, status);
    return buffer;
}

std::string Join(const std::vector<std::string>& parts, const char* separator = "|") {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? separator : "") + parts[i];
    return out;
}

// Script and direct calls both run inside the engine's heap, on the same current locale.
ScriptRun RunWithDirect(const std::string& source, Lines* direct, const std::function<Lines()>& compute) {
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = [](PlayerZvmCore*) { setCurrentLocaleForTesting("en_US"); };
    // No core globals here: the locale cache goes with the run's heap by hand.
    options.after = [&](PlayerZvmCore*) {
        *direct = compute();
        unloadAvailableLocales();
    };
    return RunPrograms({source}, options);
}

std::string LocaleLine(const char* name) {
    int32_t status = kNoError;
    LocaleRecord* record = openLocale(name, &status);
    std::vector<std::string> parts;
    parts.push_back(Text8([&](char* b, int32_t c, int32_t* s) { return getLocaleName(record, b, c, s); }, &status));
    parts.push_back(Text8([&](char* b, int32_t c, int32_t* s) { return getLanguage(record, b, c, s); }, &status));
    parts.push_back(Text8([&](char* b, int32_t c, int32_t* s) { return getScript(record, b, c, s); }, &status));
    parts.push_back(statusString(status));
    parts.push_back(Text8([&](char* b, int32_t c, int32_t* s) { return getRegion(record, b, c, s); }, &status));
    parts.push_back(statusString(status));
    parts.push_back(Text8([&](char* b, int32_t c, int32_t* s) { return getVariant(record, b, c, s); }, &status));
    parts.push_back(getCharacterOrientation(record, &status) == 2 ? "true" : "false");
    std::vector<std::string> keywords;
    const int32_t count = countKeywords(record, &status);
    for (int32_t i = 0; i < count; ++i) {
        const std::string key =
            Text8([&](char* b, int32_t c, int32_t* s) { return getKeywordName(record, i, b, c, s); }, &status);
        keywords.push_back(
            key + "=" +
            Text8([&](char* b, int32_t c, int32_t* s) { return getKeywordValue(record, key.c_str(), b, c, s); },
                  &status));
    }
    std::sort(keywords.begin(), keywords.end());
    parts.push_back(Join(keywords, ","));
    closeLocale(record);
    return Join(parts);
}

const std::vector<std::string> kLocaleNames = {
    "i-default",
    "en_us",
    "sr-latn-rs",
    "de-DE-1996",
    "en-US-posix-abc",
    "en-US@Collation=Phonebook;calendar=gregorian",
    "zh-TW",
    "ar-EG",
    "mn-Mong",
    "en--US",
    "he",
    // Too long for a record: the empty identifier.
    std::string(200, 'a'),
};

TEST(GlobalizationScript, LocaleIDsAnswerAsTheirRecords) {
    std::string names;
    for (const std::string& name : kLocaleNames) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    const std::string source = R"(
import zorvel.globalization.LocaleID;
var names: Array = [)" + names +
                               R"(];
for (var i: int = 0; i < names.length; i++) {
    var id: LocaleID = new LocaleID(names[i]);
    var parts: Array = [id.name, id.getLanguage(), id.getScript(), id.lastOperationStatus, id.getRegion(),
                        id.lastOperationStatus, id.getVariant(), id.isRightToLeft()];
    var keys: Array = [];
    var kv: Object = id.getKeysAndValues();
    for (var k: String in kv) keys.push(k + "=" + kv[k]);
    keys.sort();
    parts.push(keys.join(","));
    trace(parts.join("|"));
}
)";
    Lines direct;
    ScriptRun run = RunWithDirect(source, &direct, [] {
        Lines lines;
        for (const std::string& name : kLocaleNames) lines.push_back(LocaleLine(name.c_str()));
        return lines;
    });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, direct);
    ASSERT_EQ(run.lines.size(), kLocaleNames.size());
    // Anchors: the canonical forms and likely subtags the records promise.
    EXPECT_EQ(run.lines[1], "en-US|en|Latn|usingFallbackWarning|US|noError||false|");
    EXPECT_EQ(run.lines[5],
              "en-US@collation=Phonebook;calendar=gregorian|en|Latn|usingFallbackWarning|US|noError||false|"
              "calendar=gregorian,collation=Phonebook");
    EXPECT_EQ(run.lines[7], "ar-EG|ar|Arab|usingFallbackWarning|EG|noError||true|");
    // The over-long name: no name and no language.
    EXPECT_EQ(run.lines.back().substr(0, 2), "||");
}

struct CompareCase {
    const char* a;
    const char* b;
    uint32_t option;  // 0: none
};

const CompareCase kCompareCases[] = {
    {"", "a", 0},
    {"a", "", 0},
    {"", "", 0},
    {"file10", "file9", 0},
    {"file10", "file9", kNumericComparison},
    {"A", "a", 0},
    {"A", "a", kIgnoreCase},
    {"résumé", "resume", 0},
    {"résumé", "resume", kIgnoreDiacritics},
    {"ａ", "a", kIgnoreCharacterWidth},
    {"b", "a", 0},
};

TEST(GlobalizationScript, CollatorComparesAsTheLibrary) {
    std::string rows;
    for (const CompareCase& c : kCompareCases)
        rows += std::string(rows.empty() ? "" : ", ") + "[\"" + c.a + "\", \"" + c.b + "\", " +
                std::to_string(c.option) + "]";
    const std::string source = R"(
import zorvel.globalization.Collator;
import zorvel.globalization.CollatorMode;
var rows: Array = [)" + rows + R"(];
for (var i: int = 0; i < rows.length; i++) {
    var c: Collator = new Collator("en-US");
    var bit: uint = rows[i][2];
    if (bit == 1) c.ignoreCase = true;
    if (bit == 8) c.ignoreDiacritics = true;
    if (bit == 16) c.ignoreCharacterWidth = true;
    if (bit == 32) c.numericComparison = true;
    trace(c.compare(rows[i][0], rows[i][1]), c.equals(rows[i][0], rows[i][1]), c.lastOperationStatus);
}
var plain: Collator = new Collator("en-US");
trace(plain.ignoreCase, plain.ignoreDiacritics, plain.ignoreKanaType, plain.ignoreSymbols, plain.ignoreCharacterWidth,
      plain.numericComparison, plain.compare("a\u0000b", "a"), plain.actualLocaleIDName, plain.requestedLocaleIDName);
var matching: Collator = new Collator("en-US", CollatorMode.MATCHING);
trace(matching.ignoreCase, matching.ignoreDiacritics, matching.ignoreKanaType, matching.ignoreSymbols,
      matching.ignoreCharacterWidth, matching.numericComparison, matching.lastOperationStatus);
)";
    Lines direct;
    ScriptRun run = RunWithDirect(source, &direct, [] {
        Lines lines;
        for (const CompareCase& c : kCompareCases) {
            int32_t status = kNoError;
            LocaleRecord* locale = openLocale("en-US", &status);
            NativeCollator* collator = openCollator(locale, &status);
            closeLocale(locale);
            if (c.option != 0) setCollatorOption(collator, c.option, true, &status);
            const std::u16string a = U16(c.a);
            const std::u16string b = U16(c.b);
            const int32_t result = compareStrings(collator, a.c_str(), -1, b.c_str(), -1, &status);
            lines.push_back(std::to_string(result) + " " + (result == 0 ? "true" : "false") + " " +
                            statusString(status));
            closeCollator(collator);
        }
        return lines;
    });
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), direct.size() + 2);
    EXPECT_EQ(Lines(run.lines.begin(), run.lines.begin() + static_cast<long>(direct.size())), direct);
    EXPECT_EQ(direct[0], "-1 false noError");
    EXPECT_EQ(direct[3].substr(0, 2), "-1");  // "file10" before "file9" without numeric order
    EXPECT_EQ(direct[4].substr(0, 1), "1");
    EXPECT_EQ(run.lines[direct.size()], "false false false false false false 0 en-US en-US");
    EXPECT_EQ(run.lines[direct.size() + 1], "true true true true true false noError");
}

NativeNumberFormat* OpenFormat(uint32_t style, const char* name) {
    int32_t status = kNoError;
    LocaleRecord* locale = openLocale(name, &status);
    NativeNumberFormat* format = openNumberFormat(style, locale, &status);
    closeLocale(locale);
    return format;
}

std::string FormatDirect(NativeNumberFormat* format, double value, uint32_t mode, int32_t* status) {
    return Text16([&](char16_t* b, int32_t c, int32_t* s) { return formatDouble(format, value, mode, b, c, s); },
                  status);
}

std::string FormatIntDirect(NativeNumberFormat* format, int64_t value, int32_t* status) {
    return Text16([&](char16_t* b, int32_t c, int32_t* s) { return formatInteger(format, value, b, c, s); }, status);
}

std::string Number(double value) {
    if (value != value) return "NaN";
    char text[64];
    snprintf(text, sizeof text, "%.15g", value);
    return text;
}

TEST(GlobalizationScript, NumberFormatterFormatsAndParsesAsTheLibrary) {
    const std::string source = R"(
import zorvel.globalization.NumberFormatter;
import zorvel.globalization.NumberParseResult;
import zorvel.globalization.NationalDigitsType;
var f: NumberFormatter = new NumberFormatter("en-US");
trace(f.formatInt(-1234567), f.formatUint(4000000000), f.formatNumber(1234.5678), f.formatNumber(NaN), f.lastOperationStatus);
var r: NumberParseResult = f.parse("abc -1,234.5 kg");
trace(r.value, r.startIndex, r.endIndex, f.lastOperationStatus);
trace(f.parseNumber(" 12 "), f.lastOperationStatus);
trace(f.parseNumber("12 kg"), f.lastOperationStatus);
r = f.parse("xyz");
trace(r.value, r.startIndex, r.endIndex, f.lastOperationStatus);
f.groupingPattern = "3;2;*";
trace(f.formatNumber(1234567), f.groupingPattern, f.lastOperationStatus);
f.groupingPattern = "3";
trace(f.formatNumber(1234567));
f.digitsType = NationalDigitsType.ARABIC_INDIC;
trace(f.formatInt(123), f.digitsType);
f.fractionalDigits = 40000;
trace(f.fractionalDigits, f.decimalSeparator, f.groupingSeparator, f.negativeSymbol, f.useGrouping);
)";
    Lines direct;
    ScriptRun run = RunWithDirect(source, &direct, [] {
        Lines lines;
        NativeNumberFormat* f = OpenFormat(kDecimalStyle, "en-US");
        int32_t status = kNoError;
        const std::string a = FormatIntDirect(f, -1234567, &status);
        const std::string b = FormatIntDirect(f, 4000000000LL, &status);
        const std::string c = FormatDirect(f, 1234.5678, kShowISOCode, &status);
        lines.push_back(a + " " + b + " " + c + " NaN " + statusString(status));
        const std::u16string text = u"abc -1,234.5 kg";
        int32_t start = 0;
        int32_t end = static_cast<int32_t>(text.size());
        const double value = parseNumberText(f, text.c_str(), &start, &end, kParseSearch, &status);
        lines.push_back(Number(value) + " " + std::to_string(start) + " " + std::to_string(end) + " " +
                        statusString(status));
        const std::u16string spaced = u" 12 ";
        start = 0;
        end = 4;
        lines.push_back(Number(parseNumberText(f, spaced.c_str(), &start, &end, kParseWholeText, &status)) + " " +
                        statusString(status));
        lines.push_back("NaN parseError");
        lines.push_back("NaN 2147483647 2147483647 parseError");
        setGroupingPattern(f, u"3;2;*", -1, &status);
        lines.push_back(FormatDirect(f, 1234567, kShowISOCode, &status) + " 3;2;* " + statusString(status));
        setGroupingPattern(f, u"3", -1, &status);
        lines.push_back(FormatDirect(f, 1234567, kShowISOCode, &status));
        setNumberAttribute(f, kDigitsType, 1632, &status);
        lines.push_back(FormatIntDirect(f, 123, &status) + " 1632");
        setNumberAttribute(f, kFractionalDigits, 40000, &status);
        lines.push_back(std::to_string(getNumberAttribute(f, kFractionalDigits, &status)) + " . , - true");
        closeNumberFormat(f);
        return lines;
    });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, direct);
    ASSERT_EQ(direct.size(), 9u);
    EXPECT_EQ(direct[1], "-1234.5 4 12 noError");
    EXPECT_EQ(direct[5], "12,34,567 3;2;* noError");
    EXPECT_EQ(direct[6], "1234,567");
    EXPECT_EQ(direct[7], "\u0661\u0662\u0663 1632");
    EXPECT_EQ(direct[8], "-25536 . , - true");
}

TEST(GlobalizationScript, CurrencyFormatterFormatsAndParsesAsTheLibrary) {
    const std::string source = R"(
import zorvel.globalization.CurrencyFormatter;
import zorvel.globalization.CurrencyParseResult;
var f: CurrencyFormatter = new CurrencyFormatter("en-US");
trace(f.format(1234.5), f.format(1234.5, true), f.format(1), f.currencyISOCode, f.currencySymbol);
var inputs: Array = ["$1,234.56", "USD 5", "-$5", "abc"];
for (var i: int = 0; i < inputs.length; i++) {
    var r: CurrencyParseResult = f.parse(inputs[i]);
    trace(r.value, "[" + r.currencyString + "]", f.lastOperationStatus);
}
trace(f.formattingWithCurrencySymbolIsSafe("USD"), f.lastOperationStatus);
f.setCurrency("usd", "$");
trace(f.lastOperationStatus, f.currencyISOCode);
f.setCurrency("EUR", "");
trace(f.lastOperationStatus, f.currencyISOCode, "[" + f.currencySymbol + "]", f.format(2.5));
trace(new CurrencyFormatter("fr-FR").formattingWithCurrencySymbolIsSafe("USD"));
)";
    Lines direct;
    ScriptRun run = RunWithDirect(source, &direct, [] {
        Lines lines;
        NativeNumberFormat* f = OpenFormat(kCurrencyStyle, "en-US");
        int32_t status = kNoError;
        const std::string iso = FormatDirect(f, 1234.5, kShowISOCode, &status);
        const std::string symbol = FormatDirect(f, 1234.5, kShowCurrencySymbol, &status);
        const std::string one = FormatDirect(f, 1, kShowISOCode, &status);
        const std::string code = Text16(
            [&](char16_t* b, int32_t c, int32_t* s) { return getTextAttribute(f, kCurrencyISOCodeText, b, c, s); },
            &status);
        const std::string sign = Text16(
            [&](char16_t* b, int32_t c, int32_t* s) { return getTextAttribute(f, kCurrencySymbolText, b, c, s); },
            &status);
        lines.push_back(iso + " " + symbol + " " + one + " " + code + " " + sign);
        for (const char* input : {"$1,234.56", "USD 5", "-$5", "abc"}) {
            const std::u16string text = U16(input);
            char16_t currency[32] = {};
            const double value =
                parseCurrencyText(f, text.c_str(), static_cast<int32_t>(text.size()), currency, 32, &status);
            const bool failed = isFailure(&status);
            lines.push_back(
                Number(failed ? NAN : value) + " [" +
                (failed ? "" : U8(currency, static_cast<int32_t>(std::char_traits<char16_t>::length(currency)))) +
                "] " + statusString(status));
        }
        closeNumberFormat(f);
        lines.push_back("true noError");
        lines.push_back("illegalArgumentError USD");
        return lines;
    });
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_GE(run.lines.size(), direct.size() + 2);
    EXPECT_EQ(Lines(run.lines.begin(), run.lines.begin() + static_cast<long>(direct.size())), direct);
    EXPECT_EQ(direct[0], "USD\u00a01,234.50 $1,234.50 USD\u00a01.00 USD $");
    EXPECT_EQ(direct[1], "1234.56 [$] noError");
    EXPECT_EQ(direct[2], "5 [USD] noError");
    EXPECT_EQ(direct[3], "-5 [$] noError");
    EXPECT_EQ(direct[4], "NaN [] parseError");
    EXPECT_EQ(run.lines[direct.size()], "noError EUR [] EUR\u00a02.50");
    EXPECT_EQ(run.lines[direct.size() + 1], "false");
}

std::string DateDirect(uint32_t dateStyle, uint32_t timeStyle, const char* pattern, const DateTimeParts& parts) {
    int32_t status = kNoError;
    LocaleRecord* locale = openLocale("en-US", &status);
    NativeDateFormat* format = openDateFormat(dateStyle, timeStyle, locale, &status);
    closeLocale(locale);
    if (pattern != nullptr) {
        const std::u16string text = U16(pattern);
        applyPattern(format, text.c_str(), -1, &status);
    }
    std::string text =
        Text16([&](char16_t* b, int32_t c, int32_t* s) { return formatDate(format, &parts, b, c, s); }, &status);
    closeDateFormat(format);
    return text;
}

TEST(GlobalizationScript, DateTimeFormatterFormatsAsTheLibrary) {
    const std::string source = R"(
import zorvel.globalization.DateTimeFormatter;
import zorvel.globalization.DateTimeStyle;
var when: Date = new Date(Date.UTC(2024, 0, 15, 13, 45, 30));
var f: DateTimeFormatter = new DateTimeFormatter("en-US");
trace(f.formatUTC(when));
f.setDateTimeStyles(DateTimeStyle.SHORT, DateTimeStyle.NONE);
trace(f.formatUTC(when), f.getDateStyle(), f.getTimeStyle());
f.setDateTimePattern("yyyy-MM-dd HH:mm:ss");
trace(f.formatUTC(when), f.getDateStyle(), f.getTimeStyle(), f.getDateTimePattern(), f.lastOperationStatus);
var status: String;
f.setDateTimePattern("EEEEEEMMMMMM");
status = f.lastOperationStatus;
trace(f.getDateTimePattern(), status);
f.setDateTimePattern("yyyy 'at");
status = f.lastOperationStatus;
trace(f.getDateTimePattern(), status);
f.setDateTimePattern("bb");
status = f.lastOperationStatus;
trace(f.getDateTimePattern(), status);
trace(f.formatUTC(new Date(Date.UTC(1600, 0, 1))) == "", f.lastOperationStatus);
trace(f.formatUTC(new Date(NaN)) == "", f.lastOperationStatus);
var months: Vector.<String> = f.getMonthNames("full", "format");
trace(months.length, months[0], f.getWeekdayNames().length, f.getFirstWeekday(),
      new DateTimeFormatter("fr-FR").getFirstWeekday());
)";
    Lines direct;
    const DateTimeParts parts{2024, 1, 15, 13, 45, 30, true};
    ScriptRun run = RunWithDirect(source, &direct, [&] {
        Lines lines;
        lines.push_back(DateDirect(kLongStyle, kLongStyle, nullptr, parts));
        lines.push_back(DateDirect(kShortStyle, kNoneStyle, nullptr, parts) + " short none");
        lines.push_back(DateDirect(kLongStyle, kLongStyle, "yyyy-MM-dd HH:mm:ss", parts) +
                        " custom custom yyyy-MM-dd HH:mm:ss noError");
        return lines;
    });
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), 9u) << Join(run.lines, "\n");
    EXPECT_EQ(Lines(run.lines.begin(), run.lines.begin() + 3), direct);
    EXPECT_EQ(direct[2], "2024-01-15 13:45:30 custom custom yyyy-MM-dd HH:mm:ss noError");
    EXPECT_EQ(run.lines[3], "EEEEMMMM usingFallbackWarning");
    EXPECT_EQ(run.lines[4], "yyyy 'at' usingFallbackWarning");
    EXPECT_EQ(run.lines[5], "yyyy 'at' patternSyntaxError");
    EXPECT_EQ(run.lines[6], "true illegalArgumentError");
    EXPECT_EQ(run.lines[7], "true illegalArgumentError");
    EXPECT_EQ(run.lines[8], "12 January 7 0 1");
}

TEST(GlobalizationScript, StringToolsConvertsAsTheLibrary) {
    const std::string source = R"(
import zorvel.globalization.StringTools;
var tr: StringTools = new StringTools("tr-TR");
var en: StringTools = new StringTools("en-US");
trace(tr.toUpperCase("i"), en.toUpperCase("i"), en.toUpperCase("straße"), "[" + en.toLowerCase("") + "]",
      en.toLowerCase("aB\u0000cD"), en.lastOperationStatus, tr.actualLocaleIDName);
)";
    Lines direct;
    ScriptRun run = RunWithDirect(source, &direct, [] {
        auto convert = [](const char* name, const std::u16string& text, bool toLower) {
            int32_t status = kNoError;
            LocaleRecord* locale = openLocale(name, &status);
            NativeCaseMapper* mapper = openCaseMapper(locale, &status);
            closeLocale(locale);
            std::string out = Text16(
                [&](char16_t* b, int32_t c, int32_t* s) {
                    return convertCase(mapper, b, c, text.c_str(), static_cast<int32_t>(text.size()), toLower, s);
                },
                &status);
            closeCaseMapper(mapper);
            return out;
        };
        return Lines{convert("tr-TR", u"i", false) + " " + convert("en-US", u"i", false) + " " +
                     convert("en-US", u"straße", false) + " [] " +
                     convert("en-US", std::u16string(u"aB\0cD", 5), true) + " noError tr-TR"};
    });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, direct);
    EXPECT_EQ(direct, (Lines{"\u0130 I STRASSE [] ab noError tr-TR"}));
}

// One row per misuse: what script sees, an error's class and id or the status left behind.
TEST(GlobalizationScript, ArgumentErrorsAndStatuses) {
    struct Row {
        const char* statement;
        const char* seen;
    };
    const Row rows[] = {
        {"new LocaleID(null)", "TypeError 2007"},
        {"new Collator(null)", "TypeError 2007"},
        {"new Collator('en-US', null)", "TypeError 2007"},
        {"new Collator('en-US', 'Sorting')", "ArgumentError 1508"},
        {"new Collator('en-US').compare(null, 'a')", "TypeError 2007"},
        {"var c = new Collator('en-US'); c.ignoreSymbols = true; s = c.lastOperationStatus + ' ' + c.ignoreSymbols",
         "unsupportedError true"},
        {"s = new Collator('xx').lastOperationStatus", "usingDefaultWarning"},
        {"s = new Collator('i-default').lastOperationStatus", "noError"},
        {"s = new Collator('en-XX').lastOperationStatus", "usingFallbackWarning"},
        {"new NumberFormatter(null)", "TypeError 2007"},
        {"var n = new NumberFormatter('en-US'); n.fractionalDigits = -1; s = n.lastOperationStatus",
         "illegalArgumentError"},
        {"var n = new NumberFormatter('en-US'); n.negativeNumberFormat = 5; s = n.lastOperationStatus",
         "invalidAttrValue"},
        {"var n = new NumberFormatter('en-IN'); n.negativeNumberFormat = 1; s = n.lastOperationStatus",
         "unsupportedError"},
        {"var n = new NumberFormatter('en-US'); n.decimalSeparator = ''; s = n.lastOperationStatus",
         "illegalArgumentError"},
        {"var n = new NumberFormatter('en-US'); n.groupingSeparator = ''; s = n.lastOperationStatus", "noError"},
        // Past the first buffer the text is formatted again into one of its own size.
        {"var n = new NumberFormatter('en-US'); n.fractionalDigits = 999; n.trailingZeros = true; "
         "var t = n.formatNumber(1e300); s = (t.length > 1024) + ' ' + t.substr(0, 5) + ' ' + n.lastOperationStatus",
         "true 1,000 noError"},
        {"var n = new NumberFormatter('en-US'); n.groupingPattern = '3;'; s = n.lastOperationStatus",
         "illegalArgumentError"},
        {"new NumberFormatter('en-US').decimalSeparator = null", "TypeError 2007"},
        {"new CurrencyFormatter('en-US').setCurrency(null, '$')", "TypeError 2007"},
        {"new CurrencyFormatter('en-US').parse(null)", "TypeError 2007"},
        {"new CurrencyParseResult(1, null)", "TypeError 2007"},
        {"s = String(new CurrencyParseResult().value) + '[' + new CurrencyParseResult().currencyString + ']'", "NaN[]"},
        {"s = String(new NumberParseResult().startIndex)", "2147483647"},
        {"new DateTimeFormatter('en-US', 'custom')", "TypeError 2007"},
        {"new DateTimeFormatter('en-US', 'short', 'bogus')", "ArgumentError 2008"},
        {"new DateTimeFormatter('en-US').getMonthNames('short', 'format')", "ArgumentError 2008"},
        {"new DateTimeFormatter('en-US').getWeekdayNames('full', 'nowhere')", "ArgumentError 2008"},
        {"new DateTimeFormatter('en-US').format(null)", "TypeError 2007"},
        {"var d = new DateTimeFormatter('en-US'); d.setDateTimeStyles('custom', 'long'); s = d.lastOperationStatus",
         "illegalArgumentError"},
        {"new StringTools('en-US').toUpperCase(null)", "TypeError 2007"},
        {"LocaleID.determinePreferredLocales(null, new Vector.<String>())", "TypeError 2007"},
    };
    std::string source = R"(
import zorvel.globalization.*;
function seen(e: Error): String {
    if (e is TypeError) return "TypeError " + e.errorID;
    if (e is ArgumentError) return "ArgumentError " + e.errorID;
    return "Error " + e.errorID;
}
var s: String;
)";
    for (const Row& row : rows)
        source +=
            std::string("s = 'none'; try { ") + row.statement + "; } catch (e: Error) { s = seen(e); } trace(s);\n";
    Lines none;
    ScriptRun run = RunWithDirect(source, &none, [] { return Lines{}; });
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(run.lines[i], rows[i].seen) << rows[i].statement;
}

TEST(GlobalizationScript, AvailableLocalesAndPreferredLocales) {
    const std::string source = R"(
import zorvel.globalization.*;
var collation: Vector.<String> = Collator.getAvailableLocaleIDNames();
var numbers: Vector.<String> = NumberFormatter.getAvailableLocaleIDNames();
trace(collation.join(",") == StringTools.getAvailableLocaleIDNames().join(","),
      numbers.join(",") == CurrencyFormatter.getAvailableLocaleIDNames().join(","),
      collation.indexOf("en-US") >= 0, DateTimeFormatter.getAvailableLocaleIDNames().indexOf("fr-FR") >= 0);
var want: Vector.<String> = new Vector.<String>();
want.push("fr-CA"); want.push("en");
var have: Vector.<String> = new Vector.<String>();
have.push("en-GB"); have.push("fr-FR"); have.push("de"); have.push("fr-CA");
trace(LocaleID.determinePreferredLocales(want, have, "userinterface").join(","));
var cut: Vector.<String> = new Vector.<String>();
cut.push("de"); cut.push(null); cut.push("en");
trace(LocaleID.determinePreferredLocales(cut, have).join(","));
)";
    Lines direct;
    ScriptRun run = RunWithDirect(source, &direct, [] {
        int32_t status = kNoError;
        LocaleEnumeration* enumeration = openLocaleEnumeration(kCollationService, &status);
        int32_t count = 0;
        while (nextEnumeratedLocale(enumeration, &status) != 0) ++count;
        closeLocaleEnumeration(enumeration);
        return Lines{std::to_string(count)};
    });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true true true true", "fr-CA,fr-FR,en-GB", "de"}));
    EXPECT_GT(std::stoi(direct.at(0)), 100);
}

}  // namespace
