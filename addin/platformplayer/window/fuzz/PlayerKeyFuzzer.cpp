// Key translation takes any keysym pair and modifier mask a server may send: the record it makes
// keeps its special codes, locations and flags in their ranges.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platformplayer/window/PlayerKeyTranslation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t words[3] = {};
    std::memcpy(words, data, size < sizeof words ? size : sizeof words);
    const bool down = size > sizeof words && (data[sizeof words] & 1) != 0;
    PlayerKeyEvent event;
    if (!TranslatePlayerKey(words[0], words[1], words[2], down, &event)) return 0;
    const ZorvelKey& key = event.key;
    if (key.flags[kKeyFlagTranslated] && (key.character < kSpecialLeft || key.character > kSpecialEscape)) abort();
    if (key.value < kKeyLocationStandard || key.value > kKeyLocationNumPad) abort();
    if (event.charCode < 0 || event.charCode > 0x10FFFF) abort();
    if (event.down != down) abort();
    for (uint8_t flag : key.flags) {
        if (flag > 1) abort();
    }
    return 0;
}
