#include "platform/osx/Mac/LocaleTables.h"

#include <algorithm>
#include <iterator>

namespace {

// Sorted by language, looked up by exact text.
const LikelySubtags kLikelySubtags[] = {
    {"aa", "Latn", "ET"},  {"ab", "Cyrl", "GE"},  {"ady", "Cyrl", "RU"}, {"af", "Latn", "ZA"},  {"ak", "Latn", "GH"},
    {"am", "Ethi", "ET"},  {"ar", "Arab", "SA"},  {"arn", "Latn", "CL"}, {"as", "Beng", "IN"},  {"ast", "Latn", "ES"},
    {"av", "Cyrl", "RU"},  {"ay", "Latn", "BO"},  {"az", "Latn", "AZ"},  {"ba", "Cyrl", "RU"},  {"be", "Cyrl", "BY"},
    {"bg", "Cyrl", "BG"},  {"bi", "Latn", "VU"},  {"bn", "Beng", "BD"},  {"bo", "Tibt", "CN"},  {"br", "Latn", "FR"},
    {"bs", "Latn", "BA"},  {"ca", "Latn", "ES"},  {"ce", "Cyrl", "RU"},  {"ceb", "Latn", "PH"}, {"ch", "Latn", "GU"},
    {"chk", "Latn", "FM"}, {"co", "Latn", "FR"},  {"cpe", "Latn", ""},   {"crk", "Cans", "CA"}, {"cs", "Latn", "CZ"},
    {"cwd", "Cans", "CA"}, {"cy", "Latn", "GB"},  {"da", "Latn", "DK"},  {"de", "Latn", "DE"},  {"dsb", "Latn", "DE"},
    {"dv", "Thaa", "MV"},  {"dz", "Tibt", "BT"},  {"ee", "Latn", "GH"},  {"efi", "Latn", "NG"}, {"el", "Grek", "GR"},
    {"en", "Latn", "US"},  {"eo", "Latn", ""},    {"es", "Latn", "ES"},  {"et", "Latn", "EE"},  {"eu", "Latn", "ES"},
    {"fa", "Arab", "IR"},  {"fi", "Latn", "FI"},  {"fil", "Latn", "PH"}, {"fj", "Latn", "FJ"},  {"fo", "Latn", "FO"},
    {"fr", "Latn", "FR"},  {"frr", "Latn", "DE"}, {"frs", "Latn", "DE"}, {"fur", "Latn", "IT"}, {"fy", "Latn", "NL"},
    {"ga", "Latn", "IE"},  {"gaa", "Latn", "GH"}, {"gd", "Latn", "GB"},  {"gil", "Latn", "KI"}, {"gl", "Latn", "ES"},
    {"gn", "Latn", "PY"},  {"gsw", "Latn", "FR"}, {"gu", "Gujr", "IN"},  {"gv", "Latn", "IM"},  {"ha", "Latn", "NG"},
    {"haw", "Latn", "US"}, {"he", "Hebr", "IL"},  {"hi", "Deva", "IN"},  {"hil", "Latn", "PH"}, {"ho", "Latn", "PG"},
    {"hr", "Latn", "HR"},  {"hsb", "Latn", "DE"}, {"ht", "Latn", "HT"},  {"hu", "Latn", "HU"},  {"hy", "Armn", "AM"},
    {"id", "Latn", "ID"},  {"ig", "Latn", "NG"},  {"ii", "Yiii", "CN"},  {"ilo", "Latn", "PH"}, {"in", "Latn", "ID"},
    {"inh", "Cyrl", "RU"}, {"is", "Latn", "IS"},  {"it", "Latn", "IT"},  {"iu", "Cans", "CA"},  {"iw", "Hebr", "IL"},
    {"ja", "Jpan", "JP"},  {"jv", "Latn", "ID"},  {"ka", "Geor", "GE"},  {"kaj", "Latn", "NG"}, {"kam", "Latn", "KE"},
    {"kbd", "Cyrl", "RU"}, {"kha", "Latn", "IN"}, {"kk", "Cyrl", "KZ"},  {"kl", "Latn", "GL"},  {"km", "Khmr", "KH"},
    {"kn", "Knda", "IN"},  {"ko", "Kore", "KR"},  {"koi", "Cyrl", "RU"}, {"kok", "Deva", "IN"}, {"kos", "Latn", "FM"},
    {"kpe", "Latn", "LR"}, {"kpv", "Cyrl", "RU"}, {"krc", "Cyrl", "RU"}, {"ks", "Arab", "IN"},  {"ku", "Arab", "IQ"},
    {"kum", "Cyrl", "RU"}, {"kw", "Latn", "GB"},  {"ky", "Cyrl", "KG"},  {"la", "Latn", "VA"},  {"lah", "Arab", "PK"},
    {"lb", "Latn", "LU"},  {"lbe", "Cyrl", "RU"}, {"lez", "Cyrl", "RU"}, {"ln", "Latn", "CD"},  {"lo", "Laoo", "LA"},
    {"lt", "Latn", "LT"},  {"lv", "Latn", "LV"},  {"mai", "Deva", "IN"}, {"mdf", "Cyrl", "RU"}, {"mdh", "Latn", "PH"},
    {"men", "Latn", "SL"}, {"mg", "Latn", "MG"},  {"mh", "Latn", "MH"},  {"mi", "Latn", "NZ"},  {"mk", "Cyrl", "MK"},
    {"ml", "Mlym", "IN"},  {"mn", "Cyrl", "MN"},  {"mo", "Latn", "MD"},  {"moh", "Latn", "CA"}, {"mr", "Deva", "IN"},
    {"ms", "Latn", "MY"},  {"mt", "Latn", "MT"},  {"my", "Mymr", "MM"},  {"myv", "Cyrl", "RU"}, {"na", "Latn", "NR"},
    {"nb", "Latn", "NO"},  {"nd", "Latn", "ZW"},  {"nds", "Latn", "DE"}, {"ne", "Deva", "NP"},  {"niu", "Latn", "NU"},
    {"nl", "Latn", "NL"},  {"nn", "Latn", "NO"},  {"no", "Latn", "NO"},  {"nqo", "Nkoo", ""},   {"nr", "Latn", "ZA"},
    {"nso", "Latn", "ZA"}, {"ny", "Latn", "MW"},  {"oc", "Latn", "FR"},  {"om", "Latn", "ET"},  {"or", "Orya", "IN"},
    {"os", "Cyrl", "GE"},  {"pa", "Guru", "IN"},  {"pag", "Latn", "PH"}, {"pap", "Latn", "AN"}, {"pau", "Latn", "PW"},
    {"pl", "Latn", "PL"},  {"pon", "Latn", "FM"}, {"prs", "Arab", "AF"}, {"ps", "Arab", "AF"},  {"pt", "Latn", "BR"},
    {"qu", "Latn", "PE"},  {"qut", "Latn", "GT"}, {"quz", "Latn", "BO"}, {"rm", "Latn", "CH"},  {"rn", "Latn", "BI"},
    {"ro", "Latn", "RO"},  {"ru", "Cyrl", "RU"},  {"rw", "Latn", "RW"},  {"sa", "Deva", "IN"},  {"sah", "Cyrl", "RU"},
    {"sat", "Beng", "IN"}, {"sd", "Arab", "IN"},  {"se", "Latn", "NO"},  {"sg", "Latn", "CF"},  {"si", "Sinh", "LK"},
    {"sid", "Latn", "ET"}, {"sk", "Latn", "SK"},  {"sl", "Latn", "SI"},  {"sm", "Latn", "WS"},  {"sma", "Latn", "NO"},
    {"smj", "Latn", "NO"}, {"smn", "Latn", "FI"}, {"sms", "Latn", "FI"}, {"sn", "Latn", "ZW"},  {"so", "Latn", "SO"},
    {"son", "Latn", ""},   {"sq", "Latn", "AL"},  {"sr", "Cyrl", "RS"},  {"ss", "Latn", "ZA"},  {"st", "Latn", "ZA"},
    {"su", "Latn", "ID"},  {"sv", "Latn", "SE"},  {"sw", "Latn", "TZ"},  {"swb", "Arab", "KM"}, {"syr", "Syrc", "SY"},
    {"ta", "Taml", "IN"},  {"te", "Telu", "IN"},  {"tem", "Latn", "SL"}, {"tet", "Latn", "TL"}, {"tg", "Cyrl", "TJ"},
    {"th", "Thai", "TH"},  {"ti", "Ethi", "ET"},  {"tig", "Ethi", "ER"}, {"tk", "Latn", "TM"},  {"tkl", "Latn", "TK"},
    {"tl", "Latn", "PH"},  {"tmh", "Latn", "NG"}, {"tn", "Latn", "ZA"},  {"to", "Latn", "TO"},  {"tpi", "Latn", "PG"},
    {"tr", "Latn", "TR"},  {"trv", "Latn", "TW"}, {"ts", "Latn", "ZA"},  {"tsg", "Latn", "PH"}, {"tt", "Cyrl", "RU"},
    {"tts", "Thai", "TH"}, {"tvl", "Latn", "TV"}, {"tw", "Latn", "GH"},  {"ty", "Latn", "PF"},  {"tyv", "Cyrl", "RU"},
    {"tzm", "Latn", "DZ"}, {"udm", "Cyrl", "RU"}, {"ug", "Arab", "CN"},  {"uk", "Cyrl", "UA"},  {"uli", "Latn", "FM"},
    {"ur", "Arab", "PK"},  {"uz", "Cyrl", "UZ"},  {"ve", "Latn", "ZA"},  {"vi", "Latn", "VN"},  {"wal", "Ethi", "ET"},
    {"war", "Latn", "PH"}, {"wo", "Latn", "SN"},  {"xh", "Latn", "ZA"},  {"yap", "Latn", "FM"}, {"yi", "Hebr", ""},
    {"yo", "Latn", "NG"},  {"za", "Hans", "CN"},  {"zbl", "Blis", ""},   {"zh", "Hans", "CN"},  {"zu", "Latn", "ZA"},
};

struct PairEntry {
    const char* pair;
    const char* value;
};

const PairEntry kScriptByRegion[] = {
    {"az_IR", "Arab"}, {"ha_SD", "Arab"}, {"ku_TR", "Latn"}, {"mn_CN", "Mong"}, {"pa_PK", "Arab"},
    {"uz_AF", "Arab"}, {"zh_HK", "Hant"}, {"zh_MO", "Hant"}, {"zh_TW", "Hant"},
};

const PairEntry kRegionByScript[] = {
    {"az_Arab", "IR"}, {"ku_Latn", "TR"}, {"mn_Mong", "CN"}, {"pa_Arab", "PK"},
    {"uz_Arab", "AF"}, {"zh_Hani", "CN"}, {"zh_Hans", "CN"}, {"zh_Hant", "TW"},
};

const char* const kRightToLeftScripts[] = {"Arab", "Hebr", "Syrc", "Syre", "Syrj", "Syrn", "Thaa"};

template <size_t N>
const char* lookupPair(const PairEntry (&table)[N], std::string_view first, std::string_view second) {
    for (const PairEntry& entry : table) {
        const std::string_view pair = entry.pair;
        if (pair.size() == first.size() + 1 + second.size() && pair.substr(0, first.size()) == first &&
            pair[first.size()] == '_' && pair.substr(first.size() + 1) == second) {
            return entry.value;
        }
    }
    return "";
}

}  // namespace

const LikelySubtags* findLikelySubtags(std::string_view language) {
    const auto* end = std::end(kLikelySubtags);
    const auto* row =
        std::lower_bound(std::begin(kLikelySubtags), end, language,
                         [](const LikelySubtags& r, std::string_view l) { return std::string_view(r.language) < l; });
    return row != end && row->language == language ? row : nullptr;
}

const LikelySubtags* likelySubtagRows(size_t* count) {
    *count = std::size(kLikelySubtags);
    return kLikelySubtags;
}

const char* likelyScriptForRegion(std::string_view language, std::string_view region) {
    return lookupPair(kScriptByRegion, language, region);
}

const char* likelyRegionForScript(std::string_view language, std::string_view script) {
    return lookupPair(kRegionByScript, language, script);
}

int scriptOrientation(std::string_view script) {
    if (script == "Mong") return kTopToBottom;
    for (const char* rtl : kRightToLeftScripts) {
        if (script == rtl) return kRightToLeft;
    }
    return kLeftToRight;
}
