// The natives behind the package-level functions: trace's line to the console, getTimer, the
// multi-byte escapes and the random bytes.
#include "zvmglueNatives.h"

#include "zvmglue/host/PlayerGlobalsGlue.h"

#include "platform/PlatformRandom.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace zvmglue {

namespace {

// The C++ text work ends (its strings gone) before the script string is made, the one call here
// that can throw: the result waits in a collected leaf buffer that the stack keeps.
void transformInto(ZvmCore* core, const char* utf8, std::string (*transform)(const std::string&), char** out,
                   int32_t* length) {
    std::string result = transform(utf8);
    *length = static_cast<int32_t>(result.size());
    *out = static_cast<char*>(core->gc()->alloc(result.size() + 1, 0));
    result.copy(*out, result.size());
}

String* transformed(ZvmCore* core, String* value, std::string (*transform)(const std::string&)) {
    char* text = nullptr;
    int32_t length = 0;
    if (value != nullptr) {
        StringUtf8Buffer utf8(value);
        transformInto(core, utf8.c_str(), transform, &text, &length);
    } else {
        transformInto(core, "null", transform, &text, &length);
    }
    return core->newStringUTF8(text, length);
}

}  // namespace

void PlayerGlobals_writeLine(ZvmCore* core, ScriptObject*, String* text) {
    TextWriter& console = core->console();
    if (text != nullptr) console.writeString(text);
    console.writeCString("\n");
}

String* PlayerGlobals_escapeMultiByte(ZvmCore* core, ScriptObject*, String* value) {
    return transformed(core, value, &EscapeMultiByteText);
}

String* PlayerGlobals_unescapeMultiByte(ZvmCore* core, ScriptObject*, String* value) {
    return transformed(core, value, &UnescapeMultiByteText);
}

int32_t PlayerGlobals_fillRandom(ZvmCore*, ScriptObject*, ScriptObject* bytes, uint32_t count) {
    auto* array = reinterpret_cast<ByteArrayObject*>(bytes);
    if (array == nullptr) return 2;
    array->set_length(count);
    if (count == 0) return 0;
    uint8_t* data = array->data().buffer() != nullptr ? array->data().buffer()->data() : nullptr;
    if (data == nullptr) return 2;
    return GetCryptoRandomBytes(data, count) ? 0 : 1;
}

int32_t PlayerGlobals_getTimer(ZvmCore* core, ScriptObject* self) {
    auto* object = reinterpret_cast<ZvmObject*>(self);
    Toplevel* toplevel = object != nullptr ? object->toplevel() : PlayerCoreOf(core)->toplevel();
    return toplevel != nullptr ? PlayerToplevelOf(toplevel)->GetTimer() : 0;
}

namespace {

bool isAsciiAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int32_t hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The system code page of this platform is UTF-8, so the code-page switch changes nothing here.
std::string EscapeMultiByteText(const std::string& utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        if (isAsciiAlnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string UnescapeMultiByteText(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        if (utf8[i] != '%') {
            out.push_back(utf8[i++]);
            continue;
        }
        // A run of escapes; a bad one is dropped whole and ends the run. An escape that the end
        // of the text cuts short is dropped.
        while (i < n && utf8[i] == '%') {
            if (i + 1 >= n) {
                i = n;
                break;
            }
            int32_t high = hexValue(utf8[i + 1]);
            if (high < 0) {
                i += 2;
                break;
            }
            if (i + 2 >= n) {
                i = n;
                break;
            }
            int32_t low = hexValue(utf8[i + 2]);
            if (low < 0) {
                i += 3;
                break;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            i += 3;
        }
    }
    return out;
}

}  // namespace zvmglue
