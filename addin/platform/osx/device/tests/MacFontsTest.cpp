// Device fonts against fontconfig's own tools on the tests' private configuration: name lists
// resolve to what fc-match names, the installed list is what fc-list lists, and the aliases and
// generic ascents follow their tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/osx/device/MacFonts.h"

namespace {

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// fontconfig's first family for a name, as its own matcher answers.
std::string FcMatchFamily(const std::string& name) { return Output("fc-match -f '%{family[0]}' '" + name + "'"); }

std::string ShiftJis(const std::string& utf8) {
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    std::string out(utf8.size() * 2 + 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* put = out.data();
    iconv(cd, &in, &inLeft, &put, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::string Alias(const std::string& name, int version) {
    char out[kFontNameCapacity];
    MapDeviceFontAlias(out, name.c_str(), version);
    return out;
}

const std::string kGothic = "_\u30b4\u30b7\u30c3\u30af";
const std::string kMono = "_\u7b49\u5e45";
const std::string kMincho = "_\u660e\u671d";

TEST(MacFontsTest, GenericNamesMapByVersionInAnyCaseAndEitherEncoding) {
    struct Row {
        std::string name;
        int version;
        std::string target;
    };
    const Row rows[] = {
        {"_sans", 10, "Helvetica"},
        {"_SANS", 11, "Helvetica"},
        {"_Serif", 10, "Times Roman"},
        {"_typewriter", 9, "Courier"},
        {kGothic, 10, "Osaka"},
        {kGothic, 11, "Hiragino Kaku Gothic Pro W3"},
        {ShiftJis(kGothic), 11, "Hiragino Kaku Gothic Pro W3"},
        {kMono, 10, ShiftJis("Osaka\u2212\u7b49\u5e45")},
        {ShiftJis(kMono), 11, "Osaka-Mono"},
        {kMincho, 10, ShiftJis("\u30d2\u30e9\u30ae\u30ce\u660e\u671d Pro W3")},
        {kMincho, 11, "Hiragino Mincho Pro W3"},
        {"Arial", 11, "Arial"},
        {"_sansx", 11, "_sansx"},
    };
    for (const Row& row : rows) EXPECT_EQ(Alias(row.name, row.version), row.target) << row.name << " " << row.version;
    EXPECT_STREQ(MapTextEngineFontAlias("_SERIF"), "Times");
    EXPECT_STREQ(MapTextEngineFontAlias(kMono.c_str()), "Osaka-Mono");
    EXPECT_STREQ(MapTextEngineFontAlias("Arial"), "Arial");
}

TEST(MacFontsTest, NameListsResolveAsFcMatchNamesTheirEntry) {
    struct Row {
        std::string list;
        std::string asked;  // the name fc-match is asked for
    };
    const Row rows[] = {
        {"DejaVu Serif", "DejaVu Serif"},
        {"NoSuchFont,DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"NoSuchFont", "NoSuchFont"},
        {"NoSuchFont,,OtherMissing", "OtherMissing"},
        {"DejaVu Sans Mono,", "DejaVu Sans Mono"},
        {"", "Times Roman"},
        {"_serif", "serif"},
        {"_typewriter", "monospace"},
        {"NoSuchFont,_sans", "sans-serif"},
        {kGothic, "sans-serif:lang=ja"},
        {ShiftJis(kGothic), "sans-serif:lang=ja"},
        {"NoSuchFont," + kMincho, "serif:lang=ja"},
    };
    for (const Row& row : rows) {
        DeviceFont font;
        ASSERT_TRUE(FindDeviceFont(row.list.c_str(), 11, &font)) << row.list;
        EXPECT_EQ(font.family, FcMatchFamily(row.asked)) << row.list;
        EXPECT_FALSE(font.file.empty()) << row.list;
    }
    // The Japanese gothic name without its alias target installed: a Japanese face.
    DeviceFont gothic;
    FindDeviceFont(kGothic.c_str(), 11, &gothic);
    EXPECT_EQ(gothic.family, "IPAGothic");
    DeviceFont missing;
    FindDeviceFont("NoSuchFont", 11, &missing);
    EXPECT_TRUE(IsFallbackFont(missing));
    DeviceFont serif;
    FindDeviceFont("DejaVu Serif", 11, &serif);
    EXPECT_FALSE(IsFallbackFont(serif));
    // Bytes that are neither UTF-8 nor Shift-JIS find nothing.
    EXPECT_FALSE(FindDeviceFont("\xff\xff", 11, nullptr));
}

TEST(MacFontsTest, ASecondLookupOfANameIsServedFromTheCache) {
    ClearDeviceFontCache();
    DeviceFont first;
    ASSERT_TRUE(FindDeviceFont("DejaVu Sans", 11, &first));
    const size_t size = DeviceFontCacheSize();
    DeviceFont second;
    ASSERT_TRUE(FindDeviceFont("DejaVu Sans", 11, &second));
    EXPECT_EQ(DeviceFontCacheSize(), size);
    EXPECT_EQ(second.file, first.file);
}

TEST(MacFontsTest, TheInstalledListIsWhatFcListLists) {
    std::vector<std::string> ours = EnumerateDeviceFonts();
    std::vector<std::string> peer;
    const std::string listed = Output("fc-list -f '%{family[0]}\\n'");
    for (size_t start = 0; start < listed.size();) {
        const size_t end = listed.find('\n', start);
        const std::string name = listed.substr(start, end - start);
        if (!name.empty() && name[0] != '.' && name != "LastResort") peer.push_back(name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // fc-list names each file; the list names each family once per set of family names.
    for (std::vector<std::string>* names : {&ours, &peer}) {
        std::sort(names->begin(), names->end());
        names->erase(std::unique(names->begin(), names->end()), names->end());
    }
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, peer);
}

TEST(MacFontsTest, GenericAscentsFollowTheirTables) {
    struct Row {
        const char* name;
        int height;
        int ascent;
        int corrected;
    };
    const Row rows[] = {
        {"_sans", -240, 100, 138},         {"_sans", -100, 100, 100},       {"_SANS", -1460, 100, 116},
        {"_sans", -661, 1000, 1180},       {"_sans", -420, 1000, 1166},     {"_sans", -419, 1000, 1250},
        {"_serif", -200, 100, 115},        {"_serif", -160, 100, 134},      {"_serif", -100, 100, 115},
        {"_serif", -1300, 100, 118},       {"_typewriter", -379, 100, 107}, {"_typewriter", -380, 100, 112},
        {"_typewriter", -980, 1000, 1050}, {"_sans,Arial", -240, 100, 100}, {"Arial", -240, 100, 100},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AdjustGenericAscent(row.name, row.height, row.ascent), row.corrected)
            << row.name << " " << row.height;
}

}  // namespace
