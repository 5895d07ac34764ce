#include "modules/text/SkelvLocale.h"

#include "modules/text/Skelv.h"

namespace {

// clang-format off
constexpr SkelvLocale kLocales[] = {
    {"", "", 0, SkelvTag('d', 'f', 'l', 't')},
    {"af", "", 0, SkelvTag('A', 'F', 'K', ' ')},
    {"am", "", 0, SkelvTag('A', 'M', 'H', ' ')},
    {"ar", "", 1, SkelvTag('A', 'R', 'A', ' ')},
    {"arn", "", 0, SkelvTag('M', 'A', 'P', ' ')},
    {"as", "", 0, SkelvTag('A', 'S', 'M', ' ')},
    {"az", "", 2, SkelvTag('A', 'Z', 'E', ' ')},
    {"ba", "", 0, SkelvTag('B', 'S', 'H', ' ')},
    {"be", "", 0, SkelvTag('B', 'E', 'L', ' ')},
    {"bg", "", 0, SkelvTag('B', 'G', 'R', ' ')},
    {"bin", "", 0, SkelvTag('E', 'D', 'O', ' ')},
    {"bn", "", 0, SkelvTag('B', 'E', 'N', ' ')},
    {"bo", "", 0, SkelvTag('T', 'I', 'B', ' ')},
    {"br", "", 0, SkelvTag('B', 'R', 'E', ' ')},
    {"bs", "", 0, SkelvTag('B', 'O', 'S', ' ')},
    {"ca", "", 0, SkelvTag('C', 'A', 'T', ' ')},
    {"chr", "", 0, SkelvTag('C', 'H', 'R', ' ')},
    {"co", "", 0, SkelvTag('C', 'O', 'S', ' ')},
    {"cs", "", 0, SkelvTag('C', 'S', 'Y', ' ')},
    {"cy", "", 0, SkelvTag('W', 'E', 'L', ' ')},
    {"da", "", 0, SkelvTag('D', 'A', 'N', ' ')},
    {"de", "", 0, SkelvTag('D', 'E', 'U', ' ')},
    {"dsb", "", 0, SkelvTag('S', 'O', 'R', ' ')},
    {"dv", "", 1, SkelvTag('D', 'H', 'V', ' ')},
    {"dz", "", 0, SkelvTag('D', 'Z', 'N', ' ')},
    {"el", "", 0, SkelvTag('E', 'L', 'L', ' ')},
    {"en", "", 0, SkelvTag('E', 'N', 'G', ' ')},
    {"es", "", 0, SkelvTag('E', 'S', 'P', ' ')},
    {"et", "", 0, SkelvTag('E', 'T', 'I', ' ')},
    {"eu", "", 0, SkelvTag('E', 'U', 'Q', ' ')},
    {"fa", "", 0, SkelvTag('F', 'A', 'R', ' ')},
    {"fi", "", 0, SkelvTag('F', 'I', 'N', ' ')},
    {"fil", "", 0, SkelvTag('P', 'I', 'L', ' ')},
    {"fo", "", 0, SkelvTag('F', 'O', 'S', ' ')},
    {"fr", "", 0, SkelvTag('F', 'R', 'A', ' ')},
    {"fy", "", 0, SkelvTag('F', 'R', 'I', ' ')},
    {"ga", "", 0, SkelvTag('G', 'A', 'E', ' ')},
    {"gd", "", 0, SkelvTag('G', 'A', 'E', ' ')},
    {"gl", "", 0, SkelvTag('G', 'A', 'L', ' ')},
    {"gn", "", 0, SkelvTag('G', 'U', 'A', ' ')},
    {"gu", "", 0, SkelvTag('G', 'U', 'J', ' ')},
    {"ha", "", 0, SkelvTag('H', 'A', 'U', ' ')},
    {"haw", "", 0, SkelvTag('H', 'A', 'W', ' ')},
    {"he", "", 1, SkelvTag('I', 'W', 'R', ' ')},
    {"hi", "", 0, SkelvTag('H', 'I', 'N', ' ')},
    {"hr", "", 0, SkelvTag('H', 'R', 'V', ' ')},
    {"hsb", "", 0, SkelvTag('S', 'O', 'R', ' ')},
    {"hu", "", 0, SkelvTag('H', 'U', 'N', ' ')},
    {"hy", "", 0, SkelvTag('H', 'Y', 'E', ' ')},
    {"id", "", 0, SkelvTag('I', 'N', 'D', ' ')},
    {"ig", "", 0, SkelvTag('I', 'B', 'O', ' ')},
    {"ii", "", 0, SkelvTag('M', 'Y', 'I', ' ')},
    {"is", "", 0, SkelvTag('I', 'S', 'L', ' ')},
    {"it", "", 0, SkelvTag('I', 'T', 'A', ' ')},
    {"iu", "", 0, SkelvTag('I', 'N', 'U', ' ')},
    {"iw", "", 1, SkelvTag('I', 'W', 'R', ' ')},
    {"ja", "", 0, SkelvTag('J', 'A', 'N', ' ')},
    {"ji", "", 0, SkelvTag('J', 'I', 'I', ' ')},
    {"ka", "", 0, SkelvTag('K', 'A', 'T', ' ')},
    {"kk", "", 0, SkelvTag('K', 'A', 'Z', ' ')},
    {"kl", "", 0, SkelvTag('G', 'R', 'N', ' ')},
    {"km", "", 0, SkelvTag('K', 'H', 'M', ' ')},
    {"kn", "", 0, SkelvTag('K', 'A', 'N', ' ')},
    {"ko", "", 0, SkelvTag('K', 'O', 'R', ' ')},
    {"kok", "", 0, SkelvTag('K', 'O', 'K', ' ')},
    {"kr", "", 0, SkelvTag('K', 'N', 'R', ' ')},
    {"ks", "", 0, SkelvTag('K', 'S', 'H', ' ')},
    {"ky", "", 0, SkelvTag('K', 'I', 'R', ' ')},
    {"la", "", 0, SkelvTag('L', 'A', 'T', ' ')},
    {"lb", "", 0, SkelvTag('L', 'T', 'Z', ' ')},
    {"lo", "", 0, SkelvTag('L', 'A', 'O', ' ')},
    {"lt", "", 0, SkelvTag('L', 'T', 'H', ' ')},
    {"lv", "", 0, SkelvTag('L', 'V', 'I', ' ')},
    {"mg", "", 0, SkelvTag('M', 'L', 'G', ' ')},
    {"mi", "", 0, SkelvTag('M', 'R', 'I', ' ')},
    {"mk", "", 0, SkelvTag('M', 'K', 'D', ' ')},
    {"ml", "", 0, SkelvTag('M', 'A', 'L', ' ')},
    {"mn", "", 0, SkelvTag('M', 'N', 'G', ' ')},
    {"mni", "", 0, SkelvTag('M', 'N', 'I', ' ')},
    {"mo", "", 0, SkelvTag('M', 'O', 'L', ' ')},
    {"mr", "", 0, SkelvTag('M', 'A', 'R', ' ')},
    {"ms", "", 0, SkelvTag('M', 'L', 'Y', ' ')},
    {"mt", "", 0, SkelvTag('M', 'T', 'S', ' ')},
    {"my", "", 0, SkelvTag('B', 'R', 'M', ' ')},
    {"ne", "", 0, SkelvTag('N', 'E', 'P', ' ')},
    {"nl", "", 0, SkelvTag('N', 'L', 'D', ' ')},
    {"no", "", 0, SkelvTag('N', 'O', 'R', ' ')},
    {"nso", "", 0, SkelvTag('S', 'O', 'T', ' ')},
    {"oc", "", 0, SkelvTag('O', 'C', 'I', ' ')},
    {"om", "", 0, SkelvTag('O', 'R', 'O', ' ')},
    {"or", "", 0, SkelvTag('O', 'R', 'I', ' ')},
    {"pa", "", 0, SkelvTag('P', 'A', 'N', ' ')},
    {"pap", "", 0, SkelvTag('P', 'A', 'P', ' ')},
    {"pl", "", 0, SkelvTag('P', 'L', 'K', ' ')},
    {"ps", "", 0, SkelvTag('P', 'A', 'S', ' ')},
    {"pt", "", 0, SkelvTag('P', 'T', 'G', ' ')},
    {"qu", "", 0, SkelvTag('Q', 'U', 'B', ' ')},
    {"rm", "", 0, SkelvTag('R', 'M', 'S', ' ')},
    {"ro", "", 0, SkelvTag('R', 'O', 'M', ' ')},
    {"ru", "", 0, SkelvTag('R', 'U', 'S', ' ')},
    {"rw", "", 0, SkelvTag('K', 'I', 'N', ' ')},
    {"sa", "", 0, SkelvTag('S', 'A', 'N', ' ')},
    {"sah", "", 0, SkelvTag('Y', 'A', 'K', ' ')},
    {"sd", "", 0, SkelvTag('S', 'N', 'D', ' ')},
    {"se", "", 0, SkelvTag('N', 'S', 'M', ' ')},
    {"si", "", 0, SkelvTag('S', 'N', 'H', ' ')},
    {"sk", "", 0, SkelvTag('S', 'K', 'Y', ' ')},
    {"sl", "", 0, SkelvTag('S', 'L', 'V', ' ')},
    {"sma", "", 0, SkelvTag('S', 'S', 'M', ' ')},
    {"smj", "", 0, SkelvTag('L', 'S', 'M', ' ')},
    {"smn", "", 0, SkelvTag('I', 'S', 'M', ' ')},
    {"sms", "", 0, SkelvTag('S', 'K', 'S', ' ')},
    {"so", "", 0, SkelvTag('S', 'M', 'L', ' ')},
    {"sq", "", 0, SkelvTag('S', 'Q', 'I', ' ')},
    {"sr", "", 0, SkelvTag('S', 'R', 'B', ' ')},
    {"st", "", 0, SkelvTag('S', 'X', 'T', ' ')},
    {"sv", "", 0, SkelvTag('S', 'V', 'E', ' ')},
    {"sw", "", 0, SkelvTag('S', 'W', 'K', ' ')},
    {"syr", "", 1, SkelvTag('S', 'Y', 'R', ' ')},
    {"ta", "", 0, SkelvTag('T', 'A', 'M', ' ')},
    {"te", "", 0, SkelvTag('T', 'E', 'L', ' ')},
    {"tg", "", 0, SkelvTag('T', 'A', 'J', ' ')},
    {"th", "", 0, SkelvTag('T', 'H', 'A', ' ')},
    {"ti", "", 0, SkelvTag('T', 'G', 'Y', ' ')},
    {"tk", "", 0, SkelvTag('T', 'K', 'M', ' ')},
    {"tn", "", 0, SkelvTag('T', 'N', 'A', ' ')},
    {"tr", "", 2, SkelvTag('T', 'R', 'K', ' ')},
    {"ts", "", 0, SkelvTag('T', 'S', 'G', ' ')},
    {"tt", "", 0, SkelvTag('T', 'A', 'T', ' ')},
    {"ug", "", 0, SkelvTag('U', 'Y', 'G', ' ')},
    {"uk", "", 0, SkelvTag('U', 'K', 'R', ' ')},
    {"ur", "", 1, SkelvTag('U', 'R', 'D', ' ')},
    {"uz", "", 0, SkelvTag('U', 'Z', 'B', ' ')},
    {"ve", "", 0, SkelvTag('V', 'E', 'N', ' ')},
    {"vi", "", 0, SkelvTag('V', 'I', 'T', ' ')},
    {"wo", "", 0, SkelvTag('W', 'L', 'F', ' ')},
    {"xh", "", 0, SkelvTag('X', 'H', 'S', ' ')},
    {"yo", "", 0, SkelvTag('Y', 'B', 'A', ' ')},
    {"zh", "", 0, SkelvTag('Z', 'H', 'S', ' ')},
    {"zh", "CN", 0, SkelvTag('Z', 'H', 'S', ' ')},
    {"zh", "HK", 0, SkelvTag('Z', 'H', 'S', ' ')},
    {"zh", "MO", 0, SkelvTag('Z', 'H', 'S', ' ')},
    {"zh", "TW", 0, SkelvTag('Z', 'H', 'T', ' ')},
    {"zu", "", 0, SkelvTag('Z', 'U', 'L', ' ')},
};
// clang-format on

constexpr int32_t kLocaleCount = int32_t(sizeof kLocales / sizeof kLocales[0]);
static_assert(kLocaleCount == 144);
static_assert(sizeof(SkelvLocale) == 12);

bool isSeparator(char c) { return c == '-' || c == '_'; }

bool sameText(const char* field, int32_t capacity, const char* text, int32_t length) {
    if (length < 0 || length > capacity) return false;
    const int32_t stored = SkelvString_Length(field, capacity);
    return stored == length && SkelvString_Compare(field, stored, text, length) == 0;
}

}  // namespace

int32_t SkelvString_Length(const char* text, int32_t maximum) {
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (n < maximum && text[n] != 0) ++n;
    return n;
}

int32_t SkelvString_Compare(const char* text, int32_t length, const char* prefix, int32_t prefixLength) {
    if (length < prefixLength) return -1;
    for (int32_t i = 0; i < prefixLength; ++i) {
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
        if (a != b) return a - b;
        if (a == 0) break;
    }
    return 0;
}

const SkelvLocale* SkelvLocale_Find(const char* language, int32_t languageLength, const char* region,
                                    int32_t regionLength) {
    for (int32_t i = kLocaleCount - 1; i >= 0; --i) {
        const SkelvLocale& l = kLocales[i];
        if (!sameText(l.language, 4, language, languageLength)) continue;
        if (l.region[0] == 0) return &l;
        if (region && sameText(l.region, 3, region, regionLength)) return &l;
    }
    return &kLocales[0];
}

const SkelvLocale* SkelvLocale::Parse(const char* name, int32_t length) {
    if (!name) return &kLocales[0];
    auto end = [&](int32_t i) { return i >= length || name[i] == 0; };
    int32_t i = 0;
    while (!end(i) && !isSeparator(name[i])) ++i;
    int32_t languageLength = i;
    if (!end(i)) {
        int32_t j = i + 1;
        while (!end(j) && !isSeparator(name[j])) ++j;
        if (j - (i + 1) == 4) i = j;  // a script subtag
    }
    const char* region = nullptr;
    int32_t regionLength = 0;
    if (!end(i) && isSeparator(name[i])) {
        int32_t j = i + 1;
        while (!end(j) && !isSeparator(name[j])) ++j;
        if (j - (i + 1) == 2 || j - (i + 1) == 3) region = name + i + 1, regionLength = j - (i + 1);
    }
    return SkelvLocale_Find(name, languageLength, region, regionLength);
}

const SkelvLocale* SkelvLocale_GetParent(const SkelvLocale* locale) {
    if (!locale || locale == &kLocales[0]) return nullptr;
    if (locale->region[0] == 0) return &kLocales[0];
    for (int32_t i = kLocaleCount - 1; i >= 0; --i)
        if (kLocales[i].region[0] == 0 &&
            sameText(kLocales[i].language, 4, locale->language, SkelvString_Length(locale->language, 4)))
            return &kLocales[i];
    return &kLocales[0];
}

const char* SkelvLocale_GetLanguage(const SkelvLocale* locale) { return locale ? locale->language : nullptr; }

uint32_t SkelvLocale_GetOpenTypeLanguage(const SkelvLocale* locale) {
    return locale ? locale->openTypeLanguage : SkelvTag('d', 'f', 'l', 't');
}

int32_t SkelvLocale_UsesTurkicCasing(const SkelvLocale* locale) {
    return locale && (locale->flags & kSkelvLocaleTurkic) ? 1 : 0;
}
