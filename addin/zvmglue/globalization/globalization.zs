// Locale-sensitive services for script: locale identifiers, collation, number, currency and date
// formats and case conversion. The native side (GlobalizationGlue and the glue source of each
// class) keeps one service of the globalization library and one status per object.
package zorvel.globalization {

public final class LastOperationStatus {
    public static const NO_ERROR: String = "noError";
    public static const USING_FALLBACK_WARNING: String = "usingFallbackWarning";
    public static const USING_DEFAULT_WARNING: String = "usingDefaultWarning";
    public static const PARSE_ERROR: String = "parseError";
    public static const UNSUPPORTED_ERROR: String = "unsupportedError";
    public static const ERROR_CODE_UNKNOWN: String = "errorCodeUnknown";
    public static const PATTERN_SYNTAX_ERROR: String = "patternSyntaxError";
    public static const MEMORY_ALLOCATION_ERROR: String = "memoryAllocationError";
    public static const ILLEGAL_ARGUMENT_ERROR: String = "illegalArgumentError";
    public static const BUFFER_OVERFLOW_ERROR: String = "bufferOverflowError";
    public static const INVALID_ATTR_VALUE: String = "invalidAttrValue";
    public static const NUMBER_OVERFLOW_ERROR: String = "numberOverflowError";
    public static const INVALID_CHAR_FOUND: String = "invalidCharFound";
    public static const TRUNCATED_CHAR_FOUND: String = "truncatedCharFound";
    public static const INDEX_OUT_OF_BOUNDS_ERROR: String = "indexOutOfBoundsError";
    public static const PLATFORM_API_FAILED: String = "platformAPIFailed";
    public static const UNEXPECTED_TOKEN: String = "unexpectedToken";
}

public final class CollatorMode {
    public static const SORTING: String = "sorting";
    public static const MATCHING: String = "matching";
}

public final class DateTimeStyle {
    public static const CUSTOM: String = "custom";
    public static const LONG: String = "long";
    public static const SHORT: String = "short";
    public static const NONE: String = "none";
    public static const MEDIUM: String = "medium";
}

public final class DateTimeNameStyle {
    public static const FULL: String = "full";
    public static const LONG_ABBREVIATION: String = "longAbbreviation";
    public static const SHORT_ABBREVIATION: String = "shortAbbreviation";
}

public final class DateTimeNameContext {
    public static const FORMAT: String = "format";
    public static const STANDALONE: String = "standalone";
}

// The code point of each digit set's zero.
public final class NationalDigitsType {
    public static const EUROPEAN: uint = 48;
    public static const ARABIC_INDIC: uint = 1632;
    public static const EXTENDED_ARABIC_INDIC: uint = 1776;
    public static const NKO: uint = 1984;
    public static const DEVANAGARI: uint = 2406;
    public static const BENGALI: uint = 2534;
    public static const GURMUKHI: uint = 2662;
    public static const GUJARATI: uint = 2790;
    public static const ORIYA: uint = 2918;
    public static const TAMIL: uint = 3046;
    public static const TELUGU: uint = 3174;
    public static const KANNADA: uint = 3302;
    public static const MALAYALAM: uint = 3430;
    public static const THAI: uint = 3664;
    public static const LAO: uint = 3792;
    public static const TIBETAN: uint = 3872;
    public static const MYANMAR: uint = 4160;
    public static const MYANMAR_SHAN: uint = 4240;
    public static const KHMER: uint = 6112;
    public static const MONGOLIAN: uint = 6160;
    public static const LIMBU: uint = 6470;
    public static const NEW_TAI_LUE: uint = 6608;
    public static const BALINESE: uint = 6992;
    public static const SUNDANESE: uint = 7088;
    public static const LEPCHA: uint = 7232;
    public static const OL_CHIKI: uint = 7248;
    public static const VAI: uint = 42528;
    public static const SAURASHTRA: uint = 43216;
    public static const KAYAH_LI: uint = 43264;
    public static const CHAM: uint = 43600;
    public static const FULL_WIDTH: uint = 65296;
    public static const OSMANYA: uint = 66720;
}

public final class NumberParseResult {
    public function NumberParseResult(value: Number = NaN, startIndex: int = 2147483647, endIndex: int = 2147483647) {
        m_value = value;
        m_startIndex = startIndex;
        m_endIndex = endIndex;
    }
    private var m_value: Number;
    private var m_startIndex: int;
    private var m_endIndex: int;
    public function get value(): Number { return m_value; }
    public function get startIndex(): int { return m_startIndex; }
    public function get endIndex(): int { return m_endIndex; }
}

public final class CurrencyParseResult {
    public function CurrencyParseResult(value: Number = NaN, symbol: String = "") {
        if (symbol == null) LocaleID.nullArgument("symbol");
        m_value = value;
        m_currencyString = symbol;
    }
    private var m_value: Number;
    private var m_currencyString: String;
    public function get value(): Number { return m_value; }
    public function get currencyString(): String { return m_currencyString; }
}

[native(cls="GlobalizationClass", instance="GlobalizationObject")]
public final class LocaleID {
    public static const DEFAULT: String = "i-default";

    public function LocaleID(name: String) {
        this.open(name);
    }
    private native function open(name: String): void;
    public native function get name(): String;
    public native function get lastOperationStatus(): String;
    public function getLanguage(): String { return this.subtag(0); }
    public function getScript(): String { return this.subtag(1); }
    public function getRegion(): String { return this.subtag(2); }
    public function getVariant(): String { return this.subtag(3); }
    private native function subtag(which: int): String;
    public native function isRightToLeft(): Boolean;
    public function getKeysAndValues(): Object {
        var result: Object = new Object();
        var count: int = this.keywordCount();
        for (var i: int = 0; i < count; i++) {
            var key: String = this.keywordName(i);
            if (key != null) result[key] = this.keywordValue(key);
        }
        return result;
    }
    private native function keywordCount(): int;
    private native function keywordName(index: int): String;
    private native function keywordValue(name: String): String;

    public static function determinePreferredLocales(want: Vector.<String>, have: Vector.<String>,
                                                     keyword: String = "userinterface"): Vector.<String> {
        if (want == null) LocaleID.nullArgument("want");
        if (have == null) LocaleID.nullArgument("have");
        if (keyword == null) LocaleID.nullArgument("keyword");
        var wanted: Array = [];
        var had: Array = [];
        for (var i: int = 0; i < want.length; i++) wanted.push(want[i]);
        for (var j: int = 0; j < have.length; j++) had.push(have[j]);
        return LocaleID.toVector(LocaleID.preferred(wanted, had, keyword));
    }
    private static native function preferred(want: Array, have: Array, keyword: String): Array;

    // The runtime's null-argument error naming the argument.
    internal static native function nullArgument(name: String): void;
    // The names of the locales a service offers: 0 Collator, 1 CurrencyFormatter,
    // 2 DateTimeFormatter, 3 NumberFormatter, 4 StringTools.
    internal static native function availableNames(service: int): Array;
    internal static function toVector(names: Array): Vector.<String> {
        var result: Vector.<String> = new Vector.<String>();
        for (var i: int = 0; i < names.length; i++) result.push(names[i]);
        return result;
    }
}

[native(cls="GlobalizationClass", instance="GlobalizationObject")]
public final class Collator {
    public function Collator(requestedLocaleIDName: String, initialMode: String = "sorting") {
        this.open(requestedLocaleIDName, initialMode);
    }
    private native function open(requestedLocaleIDName: String, initialMode: String): void;
    public static function getAvailableLocaleIDNames(): Vector.<String> {
        return LocaleID.toVector(LocaleID.availableNames(0));
    }
    public function get ignoreCase(): Boolean { return this.option(1); }
    public function set ignoreCase(value: Boolean): void { this.setOption(1, value); }
    public function get ignoreSymbols(): Boolean { return this.option(2); }
    public function set ignoreSymbols(value: Boolean): void { this.setOption(2, value); }
    public function get ignoreKanaType(): Boolean { return this.option(4); }
    public function set ignoreKanaType(value: Boolean): void { this.setOption(4, value); }
    public function get ignoreDiacritics(): Boolean { return this.option(8); }
    public function set ignoreDiacritics(value: Boolean): void { this.setOption(8, value); }
    public function get ignoreCharacterWidth(): Boolean { return this.option(16); }
    public function set ignoreCharacterWidth(value: Boolean): void { this.setOption(16, value); }
    public function get numericComparison(): Boolean { return this.option(32); }
    public function set numericComparison(value: Boolean): void { this.setOption(32, value); }
    private native function option(bit: uint): Boolean;
    private native function setOption(bit: uint, on: Boolean): void;
    public native function compare(string1: String, string2: String): int;
    public native function equals(string1: String, string2: String): Boolean;
    public native function get lastOperationStatus(): String;
    public function get actualLocaleIDName(): String { return this.localeName(0); }
    public function get requestedLocaleIDName(): String { return this.localeName(2); }
    private native function localeName(which: int): String;
}

// The members NumberFormatter and CurrencyFormatter share, over one native number format.
[native(cls="GlobalizationClass", instance="GlobalizationObject")]
internal final class NumberFormatterWorker {
    public function NumberFormatterWorker(requestedLocaleIDName: String, style: uint) {
        this.open(requestedLocaleIDName, style);
    }
    private native function open(requestedLocaleIDName: String, style: uint): void;
    public native function get lastOperationStatus(): String;
    public native function localeName(which: int): String;
    public native function attribute(index: int): int;
    public native function setAttribute(index: int, value: int): void;
    public native function text(index: int): String;
    public native function setText(index: int, value: String): void;
    public native function get groupingPattern(): String;
    public native function set groupingPattern(value: String): void;
    public native function formatInt(value: int): String;
    public native function formatUint(value: uint): String;
    public native function formatNumber(value: Number, withCurrencySymbol: Boolean): String;
    // mode 0 the whole text, 1 the first number in it; the start and end land in the result.
    public native function parseNumber(text: String, mode: int, result: Array): Number;
    public native function setCurrency(currencyISOCode: String, currencySymbol: String): void;
    public native function symbolIsSafe(requestedISOCode: String): Boolean;
    // NaN with the status on failure; the currency text goes into result[0].
    public native function parseCurrency(text: String, result: Array): Number;
    internal function parse(text: String): NumberParseResult {
        var where: Array = [0, 0];
        var value: Number = this.parseNumber(text, 1, where);
        return new NumberParseResult(value, where[0], where[1]);
    }
}

public final class NumberFormatter {
    public function NumberFormatter(requestedLocaleIDName: String) {
        m_worker = new NumberFormatterWorker(requestedLocaleIDName, 1);
    }
    private var m_worker: NumberFormatterWorker;
    public static function getAvailableLocaleIDNames(): Vector.<String> {
        return LocaleID.toVector(LocaleID.availableNames(3));
    }
    public function get lastOperationStatus(): String { return m_worker.lastOperationStatus; }
    public function get actualLocaleIDName(): String { return m_worker.localeName(0); }
    public function get requestedLocaleIDName(): String { return m_worker.localeName(2); }
    public function get fractionalDigits(): int { return m_worker.attribute(0); }
    public function set fractionalDigits(value: int): void { m_worker.setAttribute(0, value); }
    public function get useGrouping(): Boolean { return m_worker.attribute(1) != 0; }
    public function set useGrouping(value: Boolean): void { m_worker.setAttribute(1, value ? 1 : 0); }
    public function get digitsType(): uint { return uint(m_worker.attribute(2)); }
    public function set digitsType(value: uint): void { m_worker.setAttribute(2, int(value)); }
    public function get leadingZero(): Boolean { return m_worker.attribute(3) != 0; }
    public function set leadingZero(value: Boolean): void { m_worker.setAttribute(3, value ? 1 : 0); }
    public function get trailingZeros(): Boolean { return m_worker.attribute(4) != 0; }
    public function set trailingZeros(value: Boolean): void { m_worker.setAttribute(4, value ? 1 : 0); }
    public function get negativeNumberFormat(): uint { return uint(m_worker.attribute(5)); }
    public function set negativeNumberFormat(value: uint): void { m_worker.setAttribute(5, int(value)); }
    public function get decimalSeparator(): String { return m_worker.text(0); }
    public function set decimalSeparator(value: String): void { m_worker.setText(0, value); }
    public function get groupingSeparator(): String { return m_worker.text(1); }
    public function set groupingSeparator(value: String): void { m_worker.setText(1, value); }
    public function get negativeSymbol(): String { return m_worker.text(2); }
    public function set negativeSymbol(value: String): void { m_worker.setText(2, value); }
    public function get groupingPattern(): String { return m_worker.groupingPattern; }
    public function set groupingPattern(value: String): void { m_worker.groupingPattern = value; }
    public function formatInt(value: int): String { return m_worker.formatInt(value); }
    public function formatUint(value: uint): String { return m_worker.formatUint(value); }
    public function formatNumber(value: Number): String { return m_worker.formatNumber(value, false); }
    public function parse(parseString: String): NumberParseResult { return m_worker.parse(parseString); }
    public function parseNumber(parseString: String): Number { return m_worker.parseNumber(parseString, 0, null); }
}

public final class CurrencyFormatter {
    public function CurrencyFormatter(requestedLocaleIDName: String) {
        m_worker = new NumberFormatterWorker(requestedLocaleIDName, 2);
    }
    private var m_worker: NumberFormatterWorker;
    public static function getAvailableLocaleIDNames(): Vector.<String> {
        return LocaleID.toVector(LocaleID.availableNames(1));
    }
    public function get lastOperationStatus(): String { return m_worker.lastOperationStatus; }
    public function get actualLocaleIDName(): String { return m_worker.localeName(0); }
    public function get requestedLocaleIDName(): String { return m_worker.localeName(2); }
    public function get currencyISOCode(): String { return m_worker.text(3); }
    public function get currencySymbol(): String { return m_worker.text(4); }
    public function setCurrency(currencyISOCode: String, currencySymbol: String): void {
        m_worker.setCurrency(currencyISOCode, currencySymbol);
    }
    public function format(value: Number, withCurrencySymbol: Boolean = false): String {
        return m_worker.formatNumber(value, withCurrencySymbol);
    }
    public function formattingWithCurrencySymbolIsSafe(requestedISOCode: String): Boolean {
        return m_worker.symbolIsSafe(requestedISOCode);
    }
    public function parse(inputString: String): CurrencyParseResult {
        var currency: Array = [""];
        var value: Number = m_worker.parseCurrency(inputString, currency);
        return new CurrencyParseResult(value, currency[0]);
    }
    public function get fractionalDigits(): int { return m_worker.attribute(0); }
    public function set fractionalDigits(value: int): void { m_worker.setAttribute(0, value); }
    public function get useGrouping(): Boolean { return m_worker.attribute(1) != 0; }
    public function set useGrouping(value: Boolean): void { m_worker.setAttribute(1, value ? 1 : 0); }
    public function get digitsType(): uint { return uint(m_worker.attribute(2)); }
    public function set digitsType(value: uint): void { m_worker.setAttribute(2, int(value)); }
    public function get leadingZero(): Boolean { return m_worker.attribute(3) != 0; }
    public function set leadingZero(value: Boolean): void { m_worker.setAttribute(3, value ? 1 : 0); }
    public function get trailingZeros(): Boolean { return m_worker.attribute(4) != 0; }
    public function set trailingZeros(value: Boolean): void { m_worker.setAttribute(4, value ? 1 : 0); }
    public function get negativeCurrencyFormat(): uint { return uint(m_worker.attribute(6)); }
    public function set negativeCurrencyFormat(value: uint): void { m_worker.setAttribute(6, int(value)); }
    public function get positiveCurrencyFormat(): uint { return uint(m_worker.attribute(7)); }
    public function set positiveCurrencyFormat(value: uint): void { m_worker.setAttribute(7, int(value)); }
    public function get decimalSeparator(): String { return m_worker.text(5); }
    public function set decimalSeparator(value: String): void { m_worker.setText(5, value); }
    public function get groupingSeparator(): String { return m_worker.text(6); }
    public function set groupingSeparator(value: String): void { m_worker.setText(6, value); }
    public function get negativeSymbol(): String { return m_worker.text(2); }
    public function set negativeSymbol(value: String): void { m_worker.setText(2, value); }
    public function get groupingPattern(): String { return m_worker.groupingPattern; }
    public function set groupingPattern(value: String): void { m_worker.groupingPattern = value; }
}

[native(cls="GlobalizationClass", instance="GlobalizationObject")]
public final class DateTimeFormatter {
    public function DateTimeFormatter(requestedLocaleIDName: String, dateStyle: String = "long",
                                      timeStyle: String = "long") {
        this.open(requestedLocaleIDName, dateStyle, timeStyle);
    }
    private native function open(requestedLocaleIDName: String, dateStyle: String, timeStyle: String): void;
    public static function getAvailableLocaleIDNames(): Vector.<String> {
        return LocaleID.toVector(LocaleID.availableNames(2));
    }
    public native function setDateTimeStyles(dateStyle: String, timeStyle: String): void;
    public native function getDateStyle(): String;
    public native function getTimeStyle(): String;
    public native function getDateTimePattern(): String;
    public native function setDateTimePattern(pattern: String): void;
    public function format(dateTime: Date): String { return this.formatImplementation(dateTime, false); }
    public function formatUTC(dateTime: Date): String { return this.formatImplementation(dateTime, true); }
    private function formatImplementation(dateTime: Date, isUTC: Boolean): String {
        if (dateTime == null) LocaleID.nullArgument("dateTime");
        if (isUTC)
            return this.formatParts(dateTime.getUTCFullYear(), dateTime.getUTCMonth() + 1, dateTime.getUTCDate(),
                                    dateTime.getUTCHours(), dateTime.getUTCMinutes(), dateTime.getUTCSeconds(), true);
        return this.formatParts(dateTime.getFullYear(), dateTime.getMonth() + 1, dateTime.getDate(), dateTime.getHours(),
                                dateTime.getMinutes(), dateTime.getSeconds(), false);
    }
    private native function formatParts(year: Number, month: Number, day: Number, hours: Number, minutes: Number,
                                        seconds: Number, isUTC: Boolean): String;
    public function getMonthNames(nameStyle: String = "full", context: String = "standalone"): Vector.<String> {
        return this.names(this.nameList(true, nameStyle, context));
    }
    public function getWeekdayNames(nameStyle: String = "full", context: String = "standalone"): Vector.<String> {
        return this.names(this.nameList(false, nameStyle, context));
    }
    private native function nameList(months: Boolean, nameStyle: String, context: String): int;
    private function names(list: int): Vector.<String> {
        var result: Vector.<String> = new Vector.<String>();
        var count: int = this.nameCount(list);
        for (var i: int = 0; i < count; i++) {
            var name: String = this.nameAt(list, i);
            if (name == null) return result;
            result.push(name);
        }
        return result;
    }
    private native function nameCount(list: int): int;
    private native function nameAt(list: int, index: int): String;
    public native function getFirstWeekday(): int;
    public native function get lastOperationStatus(): String;
    public function get actualLocaleIDName(): String { return this.localeName(0); }
    public function get requestedLocaleIDName(): String { return this.localeName(2); }
    private native function localeName(which: int): String;
}

[native(cls="GlobalizationClass", instance="GlobalizationObject")]
public final class StringTools {
    public function StringTools(requestedLocaleIDName: String) {
        this.open(requestedLocaleIDName);
    }
    private native function open(requestedLocaleIDName: String): void;
    public static function getAvailableLocaleIDNames(): Vector.<String> {
        return LocaleID.toVector(LocaleID.availableNames(4));
    }
    public native function toLowerCase(s: String): String;
    public native function toUpperCase(s: String): String;
    public native function get lastOperationStatus(): String;
    public function get actualLocaleIDName(): String { return this.localeName(0); }
    public function get requestedLocaleIDName(): String { return this.localeName(2); }
    private native function localeName(which: int): String;
}

}
