// Date time values and the Date natives: setters, getters, time values and text forms beside
// Node's Date in UTC and in Berlin, and the VM's own rules where they differ (DateDifferences.h).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "DateDifferences.h"
#include "Peer.h"
#include "ScopedTimeZone.h"
#include "vm/core/builtins/DateNatives.h"
#include "vm/core/builtins/DateValue.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using SetterNative = double (*)(ZvmCore*, DateValue&, const Atom*, int32_t);
struct Setter {
    const char* name;  // the script method's name
    SetterNative native;
    int32_t selector;
};
const Setter kSetters[] = {
#define DATE_SETTER_ROW(name, selector) {&#name[1], &DateNatives::name, selector},
    ZVM_DATE_SETTERS(DATE_SETTER_ROW)
#undef DATE_SETTER_ROW
};

using GetterNative = double (*)(const DateValue&);
struct Getter {
    const char* name;
    GetterNative native;
};
const Getter kGetters[] = {
#define DATE_GETTER_ROW(name, kind) {#name, &DateNatives::name},
    ZVM_DATE_GETTERS(DATE_GETTER_ROW)
#undef DATE_GETTER_ROW
};

// How many arguments the script method takes: year, month, day for the date setters, up to
// milliseconds for the time setters.
int32_t arity(int32_t selector) {
    const int32_t k = std::abs(selector);
    return k <= 3 ? 4 - k : 8 - k;
}

const Setter* findSetter(const std::string& name) {
    for (const Setter& s : kSetters) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

// A number as Node's String writes it, -0 kept.
std::string numberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

bool sameNumber(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::stringstream fields(text);
    for (std::string field; std::getline(fields, field, separator);) out.push_back(field);
    return out;
}

// Rows: "<start time> <op> <arguments...>", op a setter's name, setTime, or get (none). An
// argument is a number, u (undefined), n (null), t (true) or s<text> (a string).
struct TableRow {
    const char* line;
    bool inBerlin;  // false where rule 2 of DateDifferences.h leaves Berlin to the rule table
};
const TableRow kTableRows[] = {
    // The time-value setter: the clip, truncation, -0.5 to +0.
    {"0 setTime 8640000000000000", true},
    {"0 setTime 8640000000000001", true},
    {"0 setTime -8640000000000000", false},
    {"0 setTime -8640000000000001", true},
    {"0 setTime -0.5", true},
    {"0 setTime 1.9", true},
    {"0 setTime -1.9", true},
    {"0 setTime NaN", true},
    {"0 setTime Infinity", true},
    {"NaN get", true},
    {"NaN setTime 5", true},
    // One argument each, then every argument, then more: the date setters read on up to
    // milliseconds (rule 5), nothing reads past them.
    {"1000000000000 setMonth 5", true},
    {"1000000000000 setUTCMonth 5", true},
    {"1000000000000 setFullYear 2001", true},
    {"1000000000000 setFullYear 2001 1 29", true},
    {"1000000000000 setFullYear 2000 1 29 NaN", true},
    {"1000000000000 setFullYear 2000 1 29 1 2 3 4", true},
    {"1000000000000 setFullYear 2000 1 29 1 2 3 NaN", true},
    {"1000000000000 setFullYear 2000 1 29 1 2 3 4 NaN", true},
    {"1000000000000 setUTCFullYear 2000 1 29 u", true},
    {"1000000000000 setDate 15 NaN", true},
    {"1000000000000 setDate 15 1 2 3 NaN", true},
    {"1000000000000 setDate 15 1 2 3 4 NaN", true},
    {"1000000000000 setMonth 0 31 NaN", true},
    {"1000000000000 setUTCMonth 0 31 1 2 3 s", true},
    {"1000000000000 setHours 23 59 59 999 NaN", true},
    {"1000000000000 setUTCMilliseconds 5 NaN", true},
    // NaN arguments: invalid at once, wherever they stand.
    {"1000000000000 setHours 3 NaN 7", true},
    {"1000000000000 setHours NaN", true},
    {"1000000000000 setUTCFullYear 2000 NaN", true},
    {"1000000000000 setMinutes 1 2 NaN", true},
    {"1000000000000 setSeconds u", true},
    // Three arguments to setUTCSeconds: seconds and milliseconds only.
    {"1000000000000 setUTCSeconds 5 6 7", true},
    {"1000000000000 setSeconds 5 6 7", true},
    // Conversions of the arguments.
    {"1000000000000 setMonth s7", true},
    {"1000000000000 setHours n", true},
    {"1000000000000 setMinutes t", true},
    {"1000000000000 setDate s", true},
    {"1000000000000 setDate s0x1f", true},
    {"1000000000000 setMilliseconds 1.99", true},
    {"1000000000000 setMilliseconds -1.99", true},
    // Parts out of range, infinite, or too large for any date.
    {"1000000000000 setHours Infinity", true},
    {"1000000000000 setUTCDate -Infinity", true},
    {"1000000000000 setFullYear 3000000000", true},
    {"1000000000000 setUTCFullYear -3000000000", true},
    {"1000000000000 setMonth 100000000000000000000", true},
    {"1000000000000 setDate 100000000000000000000", true},
    {"1000000000000 setUTCHours 1e300", true},
    {"1000000000000 setUTCMonth -13 -400", true},
    {"1000000000000 setUTCMinutes 100000 -100000", true},
    {"8640000000000000 setUTCMilliseconds 1", true},
    {"8640000000000000 setUTCMilliseconds -1", true},
    {"-8640000000000000 setUTCMilliseconds -1", false},
    {"-8640000000000000 setUTCHours 0", false},
    {"0 setUTCFullYear 275760 8 13", true},
    {"0 setUTCFullYear 275760 8 14", true},
    // Invalid dates: the date setters start from +0 when a year is given.
    {"NaN setMonth 3", true},
    {"NaN setUTCDate 3", true},
    {"NaN setHours 1", true},
    {"NaN setFullYear 2000", true},
    {"NaN setUTCFullYear 1969 11 31", true},
    {"NaN setFullYear 1999 6", true},
    // Berlin's transitions: the getters either side, the spring gap, the repeated autumn hour.
    {"1774745999999 get", true},
    {"1774746000000 get", true},
    {"1774744200000 setMinutes 45", true},
    {"1774744200000 setHours 2 30", true},
    {"1774744200000 setHours 2", true},
    {"1774744200000 setHours 3 30", true},
    {"1792889999999 get", true},
    {"1792890000000 get", true},
    {"1792888200000 setMilliseconds 5", true},
    {"1792891800000 setMilliseconds 5", true},
    {"1792888200000 setHours 2 30", true},
    {"1792888200000 setHours 1 59 59 999", true},
    {"1792888200000 setHours 3", true},
    {"1792888200000 setUTCHours 0 30", true},
    {"1792888200000 setDate 26", true},
    {"-857259000000 setHours 2", true},
    {"-1693708200000 setMinutes 30", true},
    // Before 1970 and after 2038.
    {"-1 get", true},
    {"-1 setUTCMilliseconds 1000", true},
    {"-2203934400000 setUTCDate 29", true},
    {"-2203934400000 setDate 29", true},
    {"-11670998400000 get", false},
    {"-11670998400000 setUTCFullYear 1601", false},
    {"-62162035200000 setUTCDate 0", false},
    {"-62162035200000 setUTCFullYear -1 1 29", false},
    {"2147483648000 get", true},
    {"2147483648000 setSeconds -1", true},
    {"4107456000000 setDate 29", true},
    {"4107456000000 setUTCFullYear 2400 1 29", true},
    {"8639999999999999 get", true},
    {"-8639999999999999 get", false},
};

// Node's side: the op's result, the time value, the eighteen getters and the seven text forms
// in the VM's layouts from Node's own fields, '|' between them.
std::string nodeScript() {
    std::string getters;
    for (const Getter& g : kGetters) getters += std::string(getters.empty() ? "" : ",") + "'" + g.name + "'";
    return "const lines = require('fs').readFileSync(0, 'latin1').split('\\n');\n"
           "const getters = [" +
           getters +
           "];\n"
           "const M = 'JanFebMarAprMayJunJulAugSepOctNovDec', W = 'SunMonTueWedThuFriSat';\n"
           "const num = v => Object.is(v, -0) ? '-0' : String(v);\n"
           "const arg = s => s === 'u' ? undefined : s === 'n' ? null : s === 't' ? true :\n"
           "  s[0] === 's' ? s.slice(1) : Number(s);\n"
           "const two = n => (n < 10 ? '0' : '') + n;\n"
           "function texts(d) {\n"
           "  if (isNaN(d.getTime())) return Array(7).fill('Invalid Date');\n"
           "  const w = -d.getTimezoneOffset(), a = Math.abs(w);\n"
           "  const zone = 'GMT' + (w < 0 ? '-' : '+') + two(Math.trunc(a / 60)) + two(a % 60);\n"
           "  const h = d.getHours(), h12 = h % 12 === 0 ? 12 : h % 12;\n"
           "  const time = two(h) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());\n"
           "  const clock = two(h12) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds()) + (h > 11 ? ' PM' : ' "
           "AM');\n"
           "  const names = W.substr(3 * d.getDay(), 3) + ' ' + M.substr(3 * d.getMonth(), 3) + ' ' + d.getDate();\n"
           "  const date = names + ' ' + d.getFullYear();\n"
           "  const utc = W.substr(3 * d.getUTCDay(), 3) + ' ' + M.substr(3 * d.getUTCMonth(), 3) + ' ' +\n"
           "    d.getUTCDate() + ' ' + two(d.getUTCHours()) + ':' + two(d.getUTCMinutes()) + ':' +\n"
           "    two(d.getUTCSeconds()) + ' ' + d.getUTCFullYear() + ' UTC';\n"
           "  return [names + ' ' + time + ' ' + zone + ' ' + d.getFullYear(), date, time + ' ' + zone,\n"
           "    date + ' ' + clock, date, clock, utc];\n"
           "}\n"
           "const out = [];\n"
           "for (const line of lines) {\n"
           "  if (!line) continue;\n"
           "  const [start, op, ...rest] = line.split(' ');\n"
           "  const d = new Date(Number(start));\n"
           "  let r = d.getTime();\n"
           "  if (op !== 'get') {\n"
           "    r = d[op](...rest.map(arg));\n"
           "    // Rule 5: a date setter's arguments after the day, up to milliseconds, are read too.\n"
           "    const k = ['FullYear', 'Month', 'Date'].indexOf(op.replace(/^set(UTC)?/, ''));\n"
           "    if (k >= 0 && r === r && rest.slice(3 - k, 7 - k).some(s => isNaN(Number(arg(s))))) r = "
           "d.setTime(NaN);\n"
           "    // Rule 1 of DateDifferences.h: the repeated hour reads as standard time.\n"
           "    if (op !== 'setTime' && !op.startsWith('setUTC') && r === r) {\n"
           "      const later = new Date(r + 3600000);\n"
           "      if (later.getTimezoneOffset() > d.getTimezoneOffset() && later.getHours() === d.getHours() &&\n"
           "          later.getMinutes() === d.getMinutes() && later.getDate() === d.getDate()) r = d.setTime(r + "
           "3600000);\n"
           "    }\n"
           "  }\n"
           "  out.push([num(r), num(d.valueOf())].concat(getters.map(g => num(d[g]())), texts(d)).join('|'));\n"
           "}\n"
           "process.stdout.write(out.join('\\n') + '\\n');\n";
}

// Random rows. Berlin keeps to the times Node and the VM share (rule 2): 1900-1942 and 1948-2400,
// with month arguments that cannot leave those years' neighbours.
std::vector<std::string> randomRows(bool berlin, int count, std::mt19937& random) {
    const double kFirst1900 = -2208988800000.0, kFirst1943 = -852076800000.0, kFirst1948 = -694310400000.0,
                 kFirst2400 = 13569465600000.0;
    auto uniform = [&](double lo, double hi) {
        return std::floor(std::uniform_real_distribution<double>(lo, hi)(random));
    };
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    auto time = [&]() {
        if (berlin) return pick(3) == 0 ? uniform(kFirst1900, kFirst1943) : uniform(kFirst1948, kFirst2400);
        switch (pick(3)) {
        case 0: return uniform(-8.64e15, 8.64e15);
        case 1: return uniform(kFirst1900, kFirst2400);
        default: return uniform(-1e11, 1e11);
        }
    };
    auto year = [&]() {
        if (berlin) return pick(3) == 0 ? uniform(1900, 1943) : uniform(1948, 2400);
        return pick(2) == 0 ? uniform(-280000, 280000) : uniform(1800, 2200);
    };
    // A component's argument: mostly in or near range, sometimes fractional, NaN or not a number.
    auto argument = [&](int slot) -> std::string {
        const int roll = pick(40);
        // Berlin's years stay in range (rule 2): no small years from the conversions.
        if (berlin && slot == 0 && roll > 1 && roll < 5) return numberText(year());
        if (roll == 0) return "NaN";
        if (roll == 1) return "u";
        if (roll == 2) return "n";
        if (roll == 3) return "t";
        if (roll == 4) return "s" + numberText(uniform(0, 12));
        static const double kRange[7][2] = {{0, 0},      {-14, 26},   {-40, 71},    {-50, 101},
                                            {-200, 301}, {-200, 301}, {-5000, 5001}};
        double v = slot == 0 ? year() : uniform(kRange[slot][0], kRange[slot][1]);
        if (roll < 8) v += 0.5;
        return numberText(v);
    };
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) {
        std::string line = numberText(time());
        const int op = pick(static_cast<int>(std::size(kSetters)) + 2);
        if (op == static_cast<int>(std::size(kSetters))) {
            line += " get";
        } else if (op == static_cast<int>(std::size(kSetters)) + 1) {
            line += " setTime " + numberText(time() + (pick(4) == 0 ? 0.5 : 0));
        } else {
            const Setter& s = kSetters[op];
            line += std::string(" ") + s.name;
            const int32_t first = std::abs(s.selector) - 1;
            const int32_t n = 1 + pick(arity(s.selector) + 1);  // one beyond the method's own
            for (int32_t a = 0; a < n; ++a) line += " " + argument(std::min(first + a, 6));
        }
        rows.push_back(line);
    }
    return rows;
}

class DateTest : public CoreFixture {
protected:
    // An argument token as an atom (see the rows' format).
    Atom atomOf(const std::string& token) {
        if (token == "u") return kUndefinedAtom;
        if (token == "n") return kNullAtom;
        if (token == "t") return kTrueAtom;
        if (!token.empty() && token[0] == 's') return keep(latin1(token.substr(1)))->toAtom();
        return core()->doubleToAtom(std::strtod(token.c_str(), nullptr));
    }

    std::string text(const DateValue& date, int32_t kind) {
        const std::u16string u = units(DateNatives::_toString(core(), date, kind));
        return std::string(u.begin(), u.end());
    }

    // Runs a row on our side: the op's result, the time value, the getters, the text forms.
    std::vector<std::string> run(const std::string& line) {
        const std::vector<std::string> parts = split(line, ' ');
        DateValue date(std::strtod(parts[0].c_str(), nullptr));
        double result = date.time();
        if (parts[1] == "setTime") {
            result = DateNatives::_setTime(date, std::strtod(parts[2].c_str(), nullptr));
        } else if (parts[1] != "get") {
            const Setter* setter = findSetter(parts[1]);
            EXPECT_NE(setter, nullptr) << line;
            if (setter == nullptr) return {};
            // On the stack, where the collector sees the boxed numbers.
            Atom args[8];
            const auto argc = static_cast<int32_t>(parts.size() - 2);
            for (int32_t i = 0; i < argc && i < 8; ++i) args[i] = atomOf(parts[static_cast<size_t>(i) + 2]);
            result = setter->native(core(), date, args, argc);
        }
        std::vector<std::string> out{numberText(result), numberText(DateNatives::valueOf(date))};
        for (const Getter& g : kGetters) out.push_back(numberText(g.native(date)));
        for (int32_t kind = 0; kind < DateValue::kTextKindCount; ++kind) out.push_back(text(date, kind));
        return out;
    }

    void compareWithNode(const char* zone, bool berlin) {
        if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "no /usr/bin/node";
        ScopedTimeZone tz(zone);
        std::mt19937 random(berlin ? 1945 : 1970);
        std::vector<std::string> lines;
        for (const TableRow& row : kTableRows) {
            if (!berlin || row.inBerlin) lines.push_back(row.line);
        }
        const std::vector<std::string> generated = randomRows(berlin, 3000, random);
        lines.insert(lines.end(), generated.begin(), generated.end());
        const std::vector<std::string> expected = runPeer("/usr/bin/node", "", nodeScript(), lines);
        ASSERT_EQ(expected.size(), lines.size());
        const char* const kFieldNames[2] = {"result", "time value"};
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string> node = split(expected[i], '|');
            const std::vector<std::string> ours = run(lines[i]);
            ASSERT_EQ(node.size(), ours.size()) << lines[i] << " -> " << expected[i];
            for (size_t f = 0; f < ours.size(); ++f) {
                const size_t getter = f - 2;
                const std::string field = f < 2 ? kFieldNames[f]
                                          : getter < std::size(kGetters)
                                              ? kGetters[getter].name
                                              : "text " + std::to_string(getter - std::size(kGetters));
                if (f < 2 + std::size(kGetters)) {
                    EXPECT_TRUE(
                        sameNumber(std::strtod(ours[f].c_str(), nullptr), std::strtod(node[f].c_str(), nullptr)))
                        << zone << ": " << lines[i] << ": " << field << " is " << ours[f] << ", Node " << node[f];
                } else {
                    EXPECT_EQ(ours[f], node[f]) << zone << ": " << lines[i] << ": " << field;
                }
            }
        }
    }
};

TEST_F(DateTest, SettersGettersAndTextsAgreeWithNodeInUTC) { compareWithNode("UTC", false); }

TEST_F(DateTest, SettersGettersAndTextsAgreeWithNodeInBerlin) { compareWithNode("Europe/Berlin", true); }

// The VM's own rules: the differences from Node (DateDifferences.h) and what Node has no form of.
TEST_F(DateTest, ComposedTimeValues) {
    struct Case {
        const char* zone;
        bool utc;
        double parts[7];
        double time;
    };
    const double kMax = DateValue::kMaxTime;
    const Case cases[] = {
        // A year below 100 counts from 1900, negative years too.
        {"UTC", true, {99, 0, 1, 0, 0, 0, 0}, 915148800000.0},
        {"UTC", true, {-1, 0, 1, 0, 0, 0, 0}, -2240524800000.0},
        {"UTC", true, {2000, 12, 1, 0, 0, 0, 0}, 978307200000.0},
        // Not clipped.
        {"UTC", true, {275760, 8, 14, 0, 0, 0, 0}, kMax + DateValue::kMsPerDay},
        {"UTC", true, {2000, 0, 1, NAN, 0, 0, 0}, kNaN},
        {"UTC", true, {2000, 0, INFINITY, 0, 0, 0, 0}, kNaN},
        {"UTC", true, {2000, 0, 1e301, 0, 0, 0, 0}, kNaN},  // a time value beyond the doubles
        {"UTC", false, {1970, 0, 1, 1, 0, 0, 0}, 3600000.0},
        // Rule 2: Berlin's offset is +01:00 before 1893 and +02:00 in the double summer time.
        {"Europe/Berlin", false, {1880, 0, 1, 1, 0, 0, 0}, -2840140800000.0},
        {"Europe/Berlin", false, {1945, 6, 1, 12, 0, 0, 0}, -773244000000.0},
        // Rule 1: the repeated hour reads as standard time; the gap moves an hour later.
        {"Europe/Berlin", false, {2026, 9, 25, 2, 30, 0, 0}, 1792891800000.0},
        {"Europe/Berlin", false, {2026, 2, 29, 2, 30, 0, 0}, 1774747800000.0},
    };
    for (const Case& c : cases) {
        ScopedTimeZone tz(c.zone);
        double out = 0;
        const double* p = c.parts;
        const double t = DateValue::compose(&out, c.utc, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
        EXPECT_TRUE(sameNumber(t, c.time) && sameNumber(out, c.time))
            << c.zone << " " << p[0] << "-" << p[1] << "-" << p[2] << ": " << numberText(t);
    }
}

TEST_F(DateTest, ComponentsAndTextsByTheVmsRules) {
    struct Case {
        const char* zone;
        double time;
        int32_t kind;  // a text kind, or a component kind + 100
        const char* text;
        double component;
    };
    const Case cases[] = {
        {"UTC", 0, DateValue::kTextUTC, "Thu Jan 1 00:00:00 1970 UTC", 0},
        {"Europe/Berlin", 0, DateValue::kTextFull, "Thu Jan 1 01:00:00 GMT+0100 1970", 0},
        {"Europe/Berlin", 0, DateValue::kTextLocaleTime, "01:00:00 AM", 0},
        {"Europe/Berlin", 0, DateValue::kTextLocale, "Thu Jan 1 1970 01:00:00 AM", 0},
        // Rule 2 in Berlin's components: +01:00 before 1893.
        {"Europe/Berlin", -2840140800000.0, DateValue::kTextFull, "Thu Jan 1 01:00:00 GMT+0100 1880", 0},
        {"Europe/Berlin", -2840140800000.0, 100 + DateValue::kHours, nullptr, 1},
        {"Europe/Berlin", -2840140800000.0, 100 + DateValue::kTimezoneOffset, nullptr, -60},
        {"Europe/Berlin", -773244000000.0, 100 + DateValue::kHours, nullptr, 12},
        // Kinds no native passes.
        {"UTC", 0, -1, "", 0},
        {"UTC", 0, DateValue::kTextKindCount, "", 0},
        {"UTC", 5, 100 + DateValue::kComponentCount, nullptr, 0},
        {"UTC", 5, 100 - 1, nullptr, 0},
        {"UTC", kNaN, 100 + DateValue::kTime, nullptr, kNaN},
        {"UTC", kNaN, 100 + DateValue::kTimezoneOffset, nullptr, kNaN},
    };
    for (const Case& c : cases) {
        ScopedTimeZone tz(c.zone);
        const DateValue date(c.time);
        if (c.text != nullptr) {
            EXPECT_EQ(text(date, c.kind), c.text) << c.zone << " " << c.time;
        } else {
            const double got = DateNatives::_get(date, c.kind - 100);
            EXPECT_TRUE(sameNumber(got, c.component))
                << c.zone << " " << c.time << " kind " << c.kind - 100 << ": " << got;
            EXPECT_TRUE(sameNumber(dateComponent(c.time, c.kind - 100), c.component));
        }
    }
    // An invalid date in every form.
    for (int32_t kind = 0; kind < DateValue::kTextKindCount; ++kind) EXPECT_EQ(text(DateValue(), kind), "Invalid Date");
}

// An invalid date given no year has nothing to start from: the value answers 0 and stays
// invalid, and script's setter answers the stored NaN.
TEST_F(DateTest, AnInvalidDateWithoutAYearStaysInvalid) {
    DateValue date(kNaN);
    EXPECT_EQ(date.setDate(true, kNaN, 3, kNaN), 0);
    EXPECT_TRUE(std::isnan(date.time()));
    Atom month = ZvmCore::intToAtom(3);
    EXPECT_TRUE(std::isnan(DateNatives::_set(core(), date, -2, &month, 1)));
    EXPECT_TRUE(std::isnan(date.time()));
}

TEST_F(DateTest, SelectorsOutsideTheNativesLeaveTheDate) {
    Atom one = ZvmCore::intToAtom(1);
    for (int32_t selector : {0, 8, -8, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        DateValue date(1000);
        EXPECT_EQ(DateNatives::_set(core(), date, selector, &one, 1), 1000) << selector;
        EXPECT_EQ(date.time(), 1000);
    }
}

}  // namespace
