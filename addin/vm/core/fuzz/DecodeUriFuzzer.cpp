// decodeURI, decodeURIComponent and unescape on outside text: the first byte picks the width and
// the long-forms flag, the rest are the units. Both decoders fail on the same texts, neither
// result is longer than its text, an encoded decoding decodes back to itself, and unescape undoes
// escape.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzCore.h"
#include "vm/core/GlobalFunctions.h"
#include "vm/core/String.h"

namespace {

bool sameUnits(const String* a, const String* b) {
    if (a->length() != b->length()) return false;
    for (int32_t i = 0; i < a->length(); ++i) {
        if (a->charAt(i) != b->charAt(i)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    const bool wide = (data[0] & 1) != 0, longForms = (data[0] & 2) != 0;
    withFuzzCore([&](ZvmCore* core) {
        if (longForms) core->defaultBugCompatibility().word0 |= CompatFlags::kUriLongForms;
        String* text;
        if (wide) {
            std::vector<char16_t> units((size - 1) / 2);
            for (size_t i = 0; i < units.size(); ++i)
                units[i] = static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
            text = String::createUTF16(core, units.data(), static_cast<int32_t>(units.size()), String::k16);
        } else {
            text = String::createLatin1(core, reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
        }
        String* uri = GlobalFunctions::decodeURI(core, text);
        String* component = GlobalFunctions::decodeURIComponent(core, text);
        if ((uri == nullptr) != (component == nullptr)) std::abort();
        if (component != nullptr) {
            if (uri->length() > text->length() || component->length() > uri->length()) std::abort();
            // Lone surrogates decode but do not encode; literal pairs encode to four-byte forms.
            String* again = longForms ? GlobalFunctions::encodeURIComponent(core, component) : nullptr;
            if (again != nullptr) {
                String* back = GlobalFunctions::decodeURIComponent(core, again);
                if (back == nullptr || !sameUnits(back, component)) std::abort();
            }
        }
        String* plain = GlobalFunctions::unescape(core, text);
        if (plain->length() > text->length()) std::abort();
        if (!sameUnits(GlobalFunctions::unescape(core, GlobalFunctions::escape(core, text)), text)) std::abort();
    });
    return 0;
}
