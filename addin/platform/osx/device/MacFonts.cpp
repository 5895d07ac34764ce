// Device fonts over fontconfig: aliases, name lists, the substitute and the generic ascents.
#include "platform/osx/device/MacFonts.h"

#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <strings.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The cache is emptied as a whole when it holds this many names.
constexpr size_t kCacheLimit = 524289;
// Japanese targets of this content version and later are the newer family names.
constexpr int kNewJapaneseNamesVersion = 11;
constexpr const char* kEmptyListName = "Times Roman";
constexpr const char* kFallbackKey = "";

std::mutex g_cacheLock;
std::map<std::string, DeviceFont> g_cache;  // guarded by g_cacheLock

// Converts between UTF-8 and Shift-JIS; empty when the text does not convert.
std::string Convert(const char* to, const char* from, const std::string& text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* put = out.data();
    size_t outLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &put, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || inLeft != 0) return {};
    out.resize(out.size() - outLeft);
    return out;
}

std::string ToShiftJis(const char* utf8) { return Convert("SHIFT_JIS", "UTF-8", utf8); }

bool ValidUtf8(const std::string& text) { return !Convert("UTF-16LE", "UTF-8", text).empty() || text.empty(); }

struct Alias {
    const char* name;  // UTF-8
    const char* oldTarget;
    bool oldTargetShiftJis;
    const char* newTarget;
};

// clang-format off
const Alias kAliases[] = {
    {"_sans", "Helvetica", false, "Helvetica"},
    {"_serif", "Times Roman", false, "Times Roman"},
    {"_typewriter", "Courier", false, "Courier"},
    {"_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "Osaka", false, "Hiragino Kaku Gothic Pro W3"},
    {"_\xE7\xAD\x89\xE5\xB9\x85", "Osaka\xE2\x88\x92\xE7\xAD\x89\xE5\xB9\x85", true, "Osaka-Mono"},
    {"_\xE6\x98\x8E\xE6\x9C\x9D", "\xE3\x83\x92\xE3\x83\xA9\xE3\x82\xAE\xE3\x83\x8E\xE6\x98\x8E\xE6\x9C\x9D Pro W3", true,
     "Hiragino Mincho Pro W3"},
};
const char* const kTextEngineAliases[][2] = {
    {"_sans", "Helvetica"}, {"_serif", "Times"}, {"_typewriter", "Courier"},
    {"_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "Hiragino Kaku Gothic Pro W3"},
    {"_\xE6\x98\x8E\xE6\x9C\x9D", "Hiragino Mincho Pro W3"}, {"_\xE7\xAD\x89\xE5\xB9\x85", "Osaka-Mono"},
};
// clang-format on

// The generic names and the fontconfig family (with a language for the Japanese ones) that stands
// in when their alias target is not installed.
struct Generic {
    const char* family;
    const char* lang;
};

Generic GenericOf(const char* name) {
    if (name == nullptr) return {nullptr, nullptr};
    if (strcasecmp(name, "_sans") == 0) return {"sans-serif", nullptr};
    if (strcasecmp(name, "_serif") == 0) return {"serif", nullptr};
    if (strcasecmp(name, "_typewriter") == 0) return {"monospace", nullptr};
    static const char* const kJapanese[][2] = {
        {"_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "sans-serif"},
        {"_\xE6\x98\x8E\xE6\x9C\x9D", "serif"},
        {"_\xE7\xAD\x89\xE5\xB9\x85", "monospace"},
    };
    for (const auto& row : kJapanese)
        if (std::strcmp(name, row[0]) == 0 || ToShiftJis(row[0]) == name) return {row[1], "ja"};
    return {nullptr, nullptr};
}

void CopyName(char* dest, const std::string& text) {
    const size_t n = std::min(text.size(), kFontNameCapacity - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

// fontconfig's match for a family: the first family name, full and PostScript names, the file.
struct Match {
    DeviceFont font;
    std::vector<std::string> names;
};

// Without a style the match takes fontconfig's defaults (regular, roman).
Match MatchFamily(const std::string& family, const DeviceFontStyle* style = nullptr, const char* lang = nullptr) {
    Match match;
    if (FcInit() == FcFalse) return match;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return match;
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (style != nullptr) {
        FcPatternAddInteger(pattern, FC_WEIGHT, style->bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, style->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    }
    if (lang != nullptr) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (found == nullptr) return match;
    FcChar8* text = nullptr;
    if (FcPatternGetString(found, FC_FAMILY, 0, &text) == FcResultMatch && text != nullptr)
        match.font.family = reinterpret_cast<const char*>(text);
    if (FcPatternGetString(found, FC_FILE, 0, &text) == FcResultMatch && text != nullptr)
        match.font.file = reinterpret_cast<const char*>(text);
    FcPatternGetInteger(found, FC_INDEX, 0, &match.font.index);
    for (const char* object : {FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME})
        for (int i = 0; FcPatternGetString(found, object, i, &text) == FcResultMatch; ++i)
            if (text != nullptr) match.names.emplace_back(reinterpret_cast<const char*>(text));
    FcPatternDestroy(found);
    return match;
}

DeviceFont FallbackFont() {
    {
        std::lock_guard<std::mutex> hold(g_cacheLock);
        auto it = g_cache.find(kFallbackKey);
        if (it != g_cache.end()) return it->second;
    }
    // What fontconfig gives for a name it does not know: its match of no family at all.
    DeviceFont fallback = MatchFamily("").font;
    std::lock_guard<std::mutex> hold(g_cacheLock);
    g_cache.emplace(kFallbackKey, fallback);
    return fallback;
}

// Ascent factors: by height band for large sizes (each band ends at its height, inclusive,
// heights being negative twips), by whole pixel size for the small ones.
struct AscentRule {
    const char* name;
    std::vector<std::pair<int, double>> bands;
    int firstPixels;
    std::vector<double> pixelFactors;
    double otherFactor;
};

// clang-format off
const AscentRule kAscentRules[] = {
    {"_sans", {{-1460, 1.16}, {-660, 1.18}, {-420, 1.166}}, 7,
     {1.2, 1.5, 1.12, 1.12, 1.375, 1.375, 1.3, 1.18, 1.18, 1.25, 1.15, 1.2, 1.3, 1.25}, 1.0},
    {"_serif", {{-1300, 1.18}, {-660, 1.2}, {-340, 1.15}}, 8,
     {1.34, 1.25, 1.15, 1.34, 1.34, 1.2, 1.2, 1.2, 1.25}, 1.15},
    {"_typewriter", {{-1620, 1.075}, {-980, 1.05}, {-660, 1.025}, {-380, 1.122}}, 7,
     {1.25, 1.0, 1.125, 1.0, 1.34, 1.34, 1.2, 1.2, 1.2, 1.2, 1.15, 1.07}, 1.0},
};
// clang-format on

double AscentFactor(const AscentRule& rule, int height) {
    for (const auto& [end, factor] : rule.bands)
        if (height <= end) return factor;
    const int slot = -height / 20 - rule.firstPixels;
    if (slot >= 0 && slot < static_cast<int>(rule.pixelFactors.size()))
        return rule.pixelFactors[static_cast<size_t>(slot)];
    return rule.otherFactor;
}

}  // namespace

DeviceFont MatchDeviceFontFamily(const std::string& family, const DeviceFontStyle& style) {
    return MatchFamily(family, &style).font;
}

const char* FontconfigGenericFamily(const char* name) {
    const Generic generic = GenericOf(name);
    return generic.lang == nullptr ? generic.family : nullptr;
}

void MapDeviceFontAlias(char* dest, const char* name, int version) {
    const std::string text = name != nullptr ? name : "";
    for (const Alias& alias : kAliases) {
        const bool ascii = static_cast<unsigned char>(alias.name[1]) < 0x80;
        const bool same = ascii ? strcasecmp(text.c_str(), alias.name) == 0
                                : text == alias.name || (!text.empty() && text == ToShiftJis(alias.name));
        if (!same) continue;
        if (version >= kNewJapaneseNamesVersion || !alias.oldTargetShiftJis) {
            CopyName(dest, version >= kNewJapaneseNamesVersion ? alias.newTarget : alias.oldTarget);
        } else {
            const std::string shiftJis = ToShiftJis(alias.oldTarget);
            CopyName(dest, shiftJis.empty() ? alias.oldTarget : shiftJis);
        }
        return;
    }
    CopyName(dest, text);
}

const char* MapTextEngineFontAlias(const char* name) {
    if (name == nullptr) return name;
    for (const auto& alias : kTextEngineAliases) {
        const bool ascii = static_cast<unsigned char>(alias[0][1]) < 0x80;
        if (ascii ? strcasecmp(name, alias[0]) == 0 : std::strcmp(name, alias[0]) == 0) return alias[1];
    }
    return name;
}

bool IsFallbackFont(const DeviceFont& font) {
    const DeviceFont fallback = FallbackFont();
    return font.file == fallback.file && font.index == fallback.index;
}

bool FindDeviceFont(const char* list, int version, DeviceFont* out) {
    {
        std::lock_guard<std::mutex> hold(g_cacheLock);
        if (g_cache.size() >= kCacheLimit) g_cache.clear();
    }
    std::string work = list != nullptr ? list : "";
    if (work.size() >= kFontNameCapacity) work.resize(kFontNameCapacity - 1);
    if (work.empty()) work = kEmptyListName;
    std::vector<std::string> entries;
    for (size_t start = 0; start <= work.size();) {
        size_t end = work.find(',', start);
        if (end == std::string::npos) end = work.size();
        if (end > start) entries.push_back(work.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        char mapped[kFontNameCapacity];
        MapDeviceFontAlias(mapped, entries[i].c_str(), version);
        std::string name = mapped;
        if (!ValidUtf8(name)) {
            name = Convert("UTF-8", "SHIFT_JIS", name);
            if (name.empty()) return false;
        }
        // A generic name's answer may be its generic family's, so it is kept apart from its target's.
        const Generic generic = GenericOf(entries[i].c_str());
        const std::string key = generic.family != nullptr
                                    ? std::string("\x01") + generic.family + (generic.lang ? generic.lang : "")
                                    : name;
        {
            std::lock_guard<std::mutex> hold(g_cacheLock);
            auto cached = g_cache.find(key);
            if (cached != g_cache.end()) {
                if (out != nullptr) *out = cached->second;
                return true;
            }
        }
        Match match = MatchFamily(name);
        bool named = false;
        for (const std::string& known : match.names) named |= known == name;
        // A generic name whose target family is not installed takes fontconfig's generic family
        // of the same kind rather than whatever fontconfig substitutes for the target.
        if (!named && generic.family != nullptr) match = MatchFamily(generic.family, nullptr, generic.lang);
        const bool fallback = !named && generic.family == nullptr && IsFallbackFont(match.font);
        const bool last = i + 1 == entries.size();
        if (!last && fallback) continue;
        {
            std::lock_guard<std::mutex> hold(g_cacheLock);
            g_cache.emplace(key, match.font);
        }
        if (out != nullptr) *out = match.font;
        return true;
    }
    return false;
}

std::vector<std::string> EnumerateDeviceFonts() {
    std::vector<std::string> names;
    if (FcInit() == FcFalse) return names;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = pattern != nullptr && wanted != nullptr ? FcFontList(nullptr, pattern, wanted) : nullptr;
    if (fonts != nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            // The first family name is the one the font gives for display.
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr)
                continue;
            const std::string name = reinterpret_cast<const char*>(family);
            if (name.empty() || name[0] == '.' || name == "LastResort") continue;
            names.push_back(name);
        }
        FcFontSetDestroy(fonts);
    }
    if (wanted != nullptr) FcObjectSetDestroy(wanted);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    return names;
}

int AdjustGenericAscent(const char* fontName, int height, int ascent) {
    if (fontName == nullptr || fontName[0] != '_') return ascent;
    for (const AscentRule& rule : kAscentRules) {
        if (strcasecmp(fontName, rule.name) != 0) continue;
        return static_cast<int>(std::lround(ascent * AscentFactor(rule, height)));
    }
    return ascent;
}

void ClearDeviceFontCache() {
    std::lock_guard<std::mutex> hold(g_cacheLock);
    g_cache.clear();
}

size_t DeviceFontCacheSize() {
    std::lock_guard<std::mutex> hold(g_cacheLock);
    return g_cache.size();
}
