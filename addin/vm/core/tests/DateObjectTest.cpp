// Date objects over the test builtin library: the class's construction from a time value or from
// local-time components, its call, and the natives as the object's members.

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <string>

#include "ObjectFixture.h"
#include "Peer.h"
#include "ScopedTimeZone.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/memory/VMPlatform.h"

namespace {

class DateObjectTest : public ObjectFixture {
protected:
    DateClass* dateClass() { return static_cast<DateClass*>(builtin(Toplevel::kDateClassIndex)); }
    Atom num(double d) { return keepAtom(core()->doubleToAtom(d)); }
    DateObject* made(std::initializer_list<Atom> args) {
        return keep(static_cast<DateObject*>(atomPtr(construct(dateClass(), args))));
    }
    static std::string time(double t) {
        if (std::isnan(t)) return "NaN";
        if (t == 0 && std::signbit(t)) return "-0";
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", t);
        return text;
    }
    // Local components as y-m-d h:m:s.ms, as the local getters read them.
    static std::string local(const DateObject* d) {
        if (std::isnan(d->valueOf())) return "Invalid Date";
        char text[80];
        std::snprintf(text, sizeof text, "%.0f-%.0f-%.0f %.0f:%.0f:%.0f.%.0f", d->getFullYear(), d->getMonth() + 1,
                      d->getDate(), d->getHours(), d->getMinutes(), d->getSeconds(), d->getMilliseconds());
        return text;
    }
};

TEST_F(DateObjectTest, ConstructionFromATimeValueIsClipped) {
    struct Row {
        const char* what;
        Atom arg;
        std::string expected;
    } rows[] = {
        {"0", ZvmCore::intToAtom(0), "0"},
        {"8.64e15", num(8.64e15), "8640000000000000"},
        {"8.64e15 + 1", num(8.64e15 + 1), "NaN"},
        {"-8.64e15", num(-8.64e15), "-8640000000000000"},
        {"-0.5 is +0", num(-0.5), "0"},
        {"1.9 truncates", num(1.9), "1"},
        {"NaN", num(std::nan("")), "NaN"},
        {"infinity", num(std::numeric_limits<double>::infinity()), "NaN"},
        {"undefined", kUndefinedAtom, "NaN"},
        {"null is 0", kNullAtom, "0"},
        {"true is 1", kTrueAtom, "1"},
        {"a text with its offset is parsed", str("Thu Jan 1 00:00:00 GMT-0800 1970"), "28800000"},
        {"a text's value is not clipped", str("Jan 1 300000 UTC"), "9404918380800000"},
        {"a text that is no date", str("soon"), "NaN"},
    };
    for (const Row& r : rows) EXPECT_EQ(time(made({r.arg})->valueOf()), r.expected) << r.what;
}

TEST_F(DateObjectTest, ConstructionFromLocalComponents) {
    auto i = [](int32_t v) { return ZvmCore::intToAtom(v); };
    struct Row {
        const char* what;
        std::function<DateObject*()> make;
        std::string expected;
    } rows[] = {
        {"year and month: day 1, midnight",
         [&] {
             return made({i(2020), i(5)});
         },
         "2020-6-1 0:0:0.0"},
        {"all seven",
         [&] {
             return made({i(2021), i(1), i(28), i(13), i(45), i(30), i(250)});
         },
         "2021-2-28 13:45:30.250"},
        {"an eighth is not read",
         [&] {
             return made({i(2021), i(0), i(2), i(3), i(4), i(5), i(6), str("x")});
         },
         "2021-1-2 3:4:5.6"},
        {"year 99 is 1999",
         [&] {
             return made({i(99), i(0), i(15), i(12)});
         },
         "1999-1-15 12:0:0.0"},
        {"year -1 is 1899",
         [&] {
             return made({i(-1), i(0), i(15), i(12)});
         },
         "1899-1-15 12:0:0.0"},
        {"month 12 is January of the next year",
         [&] {
             return made({i(2000), i(12), i(1), i(12)});
         },
         "2001-1-1 12:0:0.0"},
        {"numbers from texts",
         [&] {
             return made({str("2010"), str("3"), str("4"), str("5")});
         },
         "2010-4-4 5:0:0.0"},
        {"a NaN part",
         [&] {
             return made({i(2000), num(std::nan(""))});
         },
         "Invalid Date"},
    };
    for (const Row& r : rows) EXPECT_EQ(local(r.make()), r.expected) << r.what;
    // Components are not clipped: a date past the time range is kept as computed.
    EXPECT_GT(made({i(300000), i(0)})->valueOf(), 8.64e15);
}

TEST_F(DateObjectTest, NowCallAndTheNativesAsMembers) {
    double before = zvm::Platform::currentTimeMillis();
    DateObject* now = made({});
    double after = zvm::Platform::currentTimeMillis();
    EXPECT_GE(now->valueOf(), std::floor(before));
    EXPECT_LE(now->valueOf(), after);
    EXPECT_EQ(now->getDelegate(), dateClass()->prototypePtr());
    EXPECT_TRUE(dateClass()->isInstance(now->toAtom()));

    // Date(...) is the text of now, whatever the arguments.
    Atom nowText = keepAtom(call(dateClass(), {ZvmCore::intToAtom(0)}));
    ASSERT_EQ(atomKind(nowText), kStringType);
    EXPECT_TRUE(
        std::regex_match(text(static_cast<String*>(atomPtr(nowText))),
                         std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d+ \\d\\d:\\d\\d:\\d\\d GMT[+-]\\d{4} \\d+")));

    DateObject* d = made({ZvmCore::intToAtom(0)});
    EXPECT_EQ(text(d->_toString(DateValue::kTextUTC)), "Thu Jan 1 00:00:00 1970 UTC");
    EXPECT_EQ(time(d->_setTime(-0.5)), "0");
    Atom args[3] = {ZvmCore::intToAtom(10), ZvmCore::intToAtom(20), ZvmCore::intToAtom(30)};
    // Three arguments to setUTCSeconds: seconds and milliseconds only.
    EXPECT_EQ(time(d->_setUTCSeconds(args, 3)), "10020");
    EXPECT_EQ(d->getUTCMinutes(), 0);
    EXPECT_EQ(time(d->_setUTCMonth(args, 1)), time(DateValue(0).setDate(true, 1970, 10, std::nan("")) + 10020));
    EXPECT_EQ(d->_get(DateValue::kUTCMonth), 10);
    // A date made directly holds its value as given.
    EXPECT_EQ(time(keep(dateClass()->newDate(-0.0))->valueOf()), "-0");
}

// Date.UTC, construction from components and from a time value, with every calendar field,
// against Node over random values in a zone without and one with an offset. Node clips what the
// components give and we do not (the constructor and UTC store the value as computed), so a value
// beyond the clip must be NaN on Node's side and its fields are not compared. Years stay at or
// above 0: we add 1900 to negative years too.
TEST_F(DateObjectTest, UTCComponentsAndTimeValuesAgreeWithNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "no /usr/bin/node";
    const std::string script =
        "const lines = require('fs').readFileSync(0, 'latin1').split('\\n').filter(l => l.length);\n"
        "const g = ['getUTCFullYear','getUTCMonth','getUTCDate','getUTCDay','getUTCHours','getUTCMinutes',\n"
        "  'getUTCSeconds','getUTCMilliseconds','getFullYear','getMonth','getDate','getDay','getHours',\n"
        "  'getMinutes','getSeconds','getMilliseconds','getTimezoneOffset','getTime'];\n"
        "for (const l of lines) {\n"
        "  const [kind, ...a] = l.split(' ').map(Number);\n"
        "  const u = kind === 1 ? Date.UTC(...a) : NaN;\n"
        "  const d = kind === 0 ? new Date(a[0]) : kind === 1 ? new Date(u) : new Date(...a);\n"
        "  console.log([u, ...g.map(n => d[n]())].join('|'));\n"
        "}\n";
    std::mt19937 random(2026);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<std::string> lines;
    for (int i = 0; i < 1500; ++i) {
        char line[200];
        int kind = i % 3;
        if (kind == 0) {
            // Time values across the whole range and just beyond the clip.
            double t = std::uniform_real_distribution<double>(-8.7e15, 8.7e15)(random);
            if (i % 30 == 0) t = (i % 60 == 0 ? 8.64e15 : -8.64e15) + pick(-2, 2);
            std::snprintf(line, sizeof line, "0 %.17g", std::trunc(t) + (i % 7 == 0 ? 0.5 : 0));
        } else {
            int argc = pick(2, 7);
            int year = i % 10 == 0 ? pick(0, 99) : i % 10 == 1 ? pick(270000, 280000) : pick(1, 9999);
            std::string args = std::to_string(year);
            const int ranges[6][2] = {{-30, 30}, {-40, 40}, {-30, 30}, {-100, 100}, {-100, 100}, {-2000, 2000}};
            for (int a = 1; a < argc; ++a) args += " " + std::to_string(pick(ranges[a - 1][0], ranges[a - 1][1]));
            std::snprintf(line, sizeof line, "%d %s", kind, args.c_str());
        }
        lines.push_back(line);
    }
    for (const char* zone : {"UTC", "UTC-1"}) {
        ScopedTimeZone tz(zone);
        std::vector<std::string> expected = runPeer("/usr/bin/node", "", script, lines);
        ASSERT_EQ(expected.size(), lines.size()) << zone;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::vector<double> args;
            std::istringstream in(lines[i]);
            int kind = 0;
            in >> kind;
            for (double v; in >> v;) args.push_back(v);
            Atom argv[8];
            for (size_t a = 0; a < args.size(); ++a) argv[a] = num(args[a]);
            const auto argc = static_cast<int32_t>(args.size());
            double utc = kind == 1 ? dateClass()->UTC(argc, argv) : std::nan("");
            DateObject* d = kind == 0 ? made({argv[0]}) : kind == 1 ? made({num(utc)}) : nullptr;
            if (kind == 2) {
                // The constructor reads as many arguments as the row has.
                Atom row[8] = {kNullAtom};
                std::copy(argv, argv + argc, row + 1);
                d = keep(static_cast<DateObject*>(atomPtr(dateClass()->construct(argc, row))));
            }
            std::vector<double> ours = {utc};
#define ZVM_DATE_ROW_GETTER(name, kind) ours.push_back(d->name());
            ZVM_DATE_GETTERS(ZVM_DATE_ROW_GETTER)
#undef ZVM_DATE_ROW_GETTER
            std::vector<std::string> node;
            std::istringstream fields(expected[i]);
            for (std::string f; std::getline(fields, f, '|');) node.push_back(f);
            ASSERT_EQ(node.size(), ours.size()) << lines[i];
            double value = kind == 1 ? utc : d->valueOf();
            if (std::fabs(value) > 8.64e15) {
                EXPECT_EQ(node[kind == 1 ? 0 : 18], "NaN") << zone << ": " << lines[i];
                continue;
            }
            for (size_t f = 0; f < ours.size(); ++f) {
                EXPECT_EQ(time(ours[f]), time(std::strtod(node[f].c_str(), nullptr)))
                    << zone << ": " << lines[i] << " field " << f;
            }
        }
    }
}

// Years no 32-bit integer holds give NaN, and very large unclipped values still read back.
TEST_F(DateObjectTest, YearsBeyondThirtyTwoBitsAreChecked) {
    struct Row {
        const char* what;
        std::vector<double> args;
        bool utc;
        std::string expected;
    } rows[] = {
        {"UTC of year 2^32", {4294967296.0, 0}, true, "NaN"},
        {"UTC of year 2^31", {2147483648.0, 0}, true, "NaN"},
        {"UTC of year -3e9", {-3e9, 0}, true, "NaN"},
        {"months carrying past 2^31", {2147483647.0, 12}, true, "NaN"},
        {"UTC of 1e300", {1e300, 0}, true, "NaN"},
        {"new Date(2^32, 0)", {4294967296.0, 0}, false, "NaN"},
        {"UTC of 2000, 12, 1", {2000, 12, 1}, true, "978307200000"},
        {"UTC of 99, 0", {99, 0}, true, "915148800000"},
        {"UTC of -1, 0 lies in 1899", {-1, 0}, true, "-2240524800000"},
    };
    for (const Row& r : rows) {
        Atom argv[8];
        for (size_t a = 0; a < r.args.size(); ++a) argv[a] = num(r.args[a]);
        const auto argc = static_cast<int32_t>(r.args.size());
        double t = 0;
        if (r.utc) {
            t = dateClass()->UTC(argc, argv);
        } else {
            Atom row[8] = {kNullAtom};
            std::copy(argv, argv + argc, row + 1);
            t = static_cast<DateObject*>(atomPtr(dateClass()->construct(argc, row)))->valueOf();
        }
        EXPECT_EQ(time(t), r.expected) << r.what;
    }
    // The largest year a 32-bit integer holds: far beyond the clip, its fields still read.
    Atom big[2] = {num(2147483647.0), num(0)};
    DateObject* d = keep(dateClass()->newDate(dateClass()->UTC(2, big)));
    EXPECT_EQ(d->getUTCFullYear(), 2147483647.0);
    EXPECT_EQ(d->getUTCMonth(), 0.0);
    EXPECT_EQ(dateClass()->parse(str("Thu Jan 1 00:00:00 1970 UTC")), 0.0);
    EXPECT_TRUE(std::isnan(dateClass()->parse(kUndefinedAtom)));
}

}  // namespace
