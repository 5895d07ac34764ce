#include "platform/osx/MacPasteboard.h"

#include <map>
#include <mutex>
#include <string>

#include "core/StringRoutines.h"
#include "platform/PlatformEncoding.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr int32_t kFirstUnicodeVersion = 6;

std::mutex g_lock;
std::map<std::string, std::string> g_items;

// Declares the types anew: what was there goes.
void Declare(std::map<std::string, std::string> items) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_items = std::move(items);
}

char* Copy(const char* type) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto found = g_items.find(type);
    return found == g_items.end() ? nullptr : StrDup(found->second.c_str());
}

}  // namespace

PasteboardTextHolder::~PasteboardTextHolder() { Replace(nullptr); }

void PasteboardTextHolder::Replace(char* text) {
    if (m_text != nullptr) zvm::systemFree(m_text);
    m_text = text;
}

bool HasPasteboardText() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_items.count(kPasteboardTypeString) != 0;
}

char* CopyPasteboardString(const char* type) { return type == nullptr ? nullptr : Copy(type); }

const char* GetPasteboardText(PasteboardTextHolder* holder, int32_t contentVersion) {
    holder->Replace(nullptr);
    char* text = Copy(kPasteboardTypeString);
    if (text != nullptr && contentVersion < kFirstUnicodeVersion) {
        char* converted = UTF8ToSystemEncoding(text, false);
        zvm::systemFree(text);
        text = converted;
    }
    holder->Replace(text);
    return holder->text();
}

void SetClipboardText(const char* text, int32_t contentVersion) {
    if (text == nullptr || *text == 0) return;
    std::string utf8;
    if (contentVersion >= kFirstUnicodeVersion) {
        utf8 = text;
    } else {
        char* converted = ConvertPlatformToUTF8(text, kEncodingSystem, false);
        utf8 = converted;
        zvm::systemFree(converted);
    }
    Declare({{kPasteboardTypeString, utf8}});
}

char* GetPasteboardRichText() { return Copy(kPasteboardTypeRichText); }

void SetPasteboardRichText(const char* richText, const char* plainText) {
    Declare({{kPasteboardTypeRichText, richText != nullptr ? richText : ""},
             {kPasteboardTypeString, plainText != nullptr ? plainText : ""}});
}

void ClearPasteboard() { Declare({}); }
