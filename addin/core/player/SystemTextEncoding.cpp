#include "core/player/SystemTextEncoding.h"

#include <langinfo.h>
#include <locale.h>
#include <string>
#include <strings.h>

#include "platform/PlayerTrace.h"

namespace {

struct CodesetName {
    const char* name;
    SystemTextEncoding encoding;
};

// Compared without case; "-" and "_" are written as the C library spells them.
constexpr CodesetName kCodesets[] = {
    {"SHIFT_JIS", kSystemEncodingJapanese},
    {"SJIS", kSystemEncodingJapanese},
    {"CP932", kSystemEncodingJapanese},
    {"WINDOWS-31J", kSystemEncodingJapanese},
    {"BIG5", kSystemEncodingChineseTraditional},
    {"BIG5-HKSCS", kSystemEncodingChineseTraditional},
    {"CP950", kSystemEncodingChineseTraditional},
    {"EUC-KR", kSystemEncodingKorean},
    {"CP949", kSystemEncodingKorean},
    {"UHC", kSystemEncodingKorean},
    {"GB2312", kSystemEncodingChineseSimplified},
    {"EUC-CN", kSystemEncodingChineseSimplified},
    {"GBK", kSystemEncodingChineseSimplified},
    {"CP936", kSystemEncodingChineseSimplified},
    {"GB18030", kSystemEncodingChineseSimplified},
    {"UTF-8", kSystemEncodingUTF8},
};

SystemTextEncoding AskSystem() {
    // The environment's locale without changing the process's own.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return kSystemEncodingInvalid;
    const std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return SystemEncodingOfCodeset(codeset.c_str());
}

}  // namespace

SystemTextEncoding SystemEncodingOfCodeset(const char* codeset) {
    if (codeset == nullptr || *codeset == 0) return kSystemEncodingInvalid;
    for (const CodesetName& known : kCodesets)
        if (strcasecmp(known.name, codeset) == 0) return known.encoding;
    return kSystemEncodingRoman;
}

SystemTextEncoding SystemEncoding() {
    static const SystemTextEncoding encoding = [] {
        SystemTextEncoding asked = AskSystem();
        if (asked != kSystemEncodingInvalid) return asked;
        PlayerTrace("Assert failed: the system reports no valid text encoding\n");
        return kSystemEncodingRoman;
    }();
    return encoding;
}

bool IsDbcsEncoding(SystemTextEncoding encoding) {
    return encoding == kSystemEncodingJapanese || encoding == kSystemEncodingChineseTraditional ||
           encoding == kSystemEncodingKorean || encoding == kSystemEncodingChineseSimplified;
}

bool IsDbcsLeadByteIn(SystemTextEncoding encoding, uint8_t byte) {
    switch (encoding) {
    case kSystemEncodingJapanese: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case kSystemEncodingChineseTraditional: return byte >= 0xA1 && byte <= 0xF9;
    case kSystemEncodingKorean:
    case kSystemEncodingChineseSimplified: return byte >= 0xA1 && byte <= 0xFE;
    default: return false;
    }
}

bool IsDbcsSystemEncoding() { return IsDbcsEncoding(SystemEncoding()); }

bool IsDbcsLeadByte(uint8_t byte) { return IsDbcsLeadByteIn(SystemEncoding(), byte); }

const char* FindLastOfEither(char first, char second, const char* text) {
    if (text == nullptr) return nullptr;
    const char* last = nullptr;
    for (const char* p = text; *p != 0; ++p)
        if (*p == first || *p == second) last = p;
    return last;
}
