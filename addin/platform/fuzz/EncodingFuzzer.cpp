#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/PlatformEncoding.h"

// The first byte picks the kind, the preference and the code page; the rest is the text, given to
// every direction.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const int kCodePages[] = {1252, 932, 1201, 1200, 65001, 20127, 10000, 949, 7};
    const int kind = kEncodingLatin + data[0] % 4;
    const bool windows = (data[0] & 0x10) != 0;
    const int codePage = kCodePages[(data[0] >> 5) % (sizeof kCodePages / sizeof kCodePages[0])];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::u16string units((size - 1) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    std::u16string terminated(units.c_str());

    // Kind 5 text is UTF-16, ended by a zero unit.
    const char* platformText =
        kind == kEncodingPlatformUTF16 ? reinterpret_cast<const char*>(terminated.c_str()) : text.c_str();
    std::free(ConvertPlatformToUTF8(platformText, kind, windows));
    uint32_t length = 0;
    std::free(ConvertPlatformToUTF16(platformText, kind, windows, &length));
    std::free(ConvertUTF8ToPlatform(text.c_str(), kind, windows));
    std::free(NormalizeToNFC(text.c_str()));
    std::free(UTF16ToCodePage(terminated.c_str(), codePage));
    std::free(CodePageToUTF16(codePage == 1200 || codePage == 1201 ? reinterpret_cast<const char*>(terminated.c_str())
                                                                   : text.c_str(),
                              codePage));
    ShortenWithMiddleEllipsis(units, data[0]);
    return 0;
}
