#include "platform/osx/MacPasteboard.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/StringRoutines.h"
#include "platform/PlatformEncoding.h"
#include "platform/osx/clipboard/X11Clipboard.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr int32_t kFirstUnicodeVersion = 6;
// What X11 programs read plain text as.
constexpr char kStringTarget[] = "UTF8_STRING";

std::mutex g_lock;
_XDisplay* g_display = nullptr;
std::unique_ptr<clipboard::X11Clipboard> g_board;

// Made on first use, over the display set then.
clipboard::X11Clipboard& Board() {
    if (!g_board) g_board = std::make_unique<clipboard::X11Clipboard>(g_display);
    return *g_board;
}

std::string TargetOfType(const char* type) { return std::string(type) == kPasteboardTypeString ? kStringTarget : type; }

// Declares the types anew: what was there goes.
void Declare(const std::vector<std::pair<const char*, std::string>>& items) {
    std::lock_guard<std::mutex> lock(g_lock);
    clipboard::X11Clipboard& board = Board();
    board.Clear();
    for (const auto& [type, text] : items)
        board.PutData(TargetOfType(type), clipboard::X11Clipboard::Bytes(text.begin(), text.end()));
}

// Whether the pasteboard's owner offers the type; some answer any target they are asked for.
bool Offers(clipboard::X11Clipboard& board, const std::string& target) {
    const std::vector<std::string> targets = board.GetTargets();
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

char* Copy(const char* type) {
    std::lock_guard<std::mutex> lock(g_lock);
    const std::string target = TargetOfType(type);
    if (!Offers(Board(), target)) return nullptr;
    std::optional<clipboard::X11Clipboard::Bytes> bytes = Board().GetData(target);
    if (!bytes) return nullptr;
    // Another program's text may hold a NUL: the string ends there.
    const std::string text(bytes->begin(), std::find(bytes->begin(), bytes->end(), uint8_t{0}));
    return StrDup(text.c_str());
}

}  // namespace

void SetPasteboardDisplay(_XDisplay* display) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_board.reset();
    g_display = display;
}

void ServePasteboardRequests() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_board && !g_board->IsPrivate()) g_board->ProcessEvents();
}

PasteboardTextHolder::~PasteboardTextHolder() { Replace(nullptr); }

void PasteboardTextHolder::Replace(char* text) {
    if (m_text != nullptr) zvm::systemFree(m_text);
    m_text = text;
}

bool HasPasteboardText() {
    std::lock_guard<std::mutex> lock(g_lock);
    return Offers(Board(), kStringTarget);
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
