#pragma once

#include <cstdint>

struct _XDisplay;

// The general pasteboard's text on the X11 CLIPBOARD selection of the program's display, so other
// programs see it: the plain string is UTF8_STRING there, the rich text its own target. Until a
// display is set the same rules run over text kept in process.
constexpr char kPasteboardTypeString[] = "public.utf8-plain-text";
constexpr char kPasteboardTypeRichText[] = "VelnorZorvelPlayerRichText";

// The display whose CLIPBOARD is the pasteboard (null: in process again). What the pasteboard
// held goes with the old display; call with null before closing that display.
void SetPasteboardDisplay(_XDisplay* display);
// Answers other programs' requests for what the pasteboard holds; the thread that owns the
// display calls it before it empties the queue.
void ServePasteboardRequests();

// The text the last GetPasteboardText gave; the core globals keep one.
class PasteboardTextHolder {
public:
    PasteboardTextHolder() = default;
    ~PasteboardTextHolder();
    PasteboardTextHolder(const PasteboardTextHolder&) = delete;
    PasteboardTextHolder& operator=(const PasteboardTextHolder&) = delete;

    const char* text() const { return m_text; }
    void Replace(char* text);

private:
    char* m_text = nullptr;
};

bool HasPasteboardText();
// A new UTF-8 copy of the text of type (systemFree), or null.
char* CopyPasteboardString(const char* type);
// The plain text, in the system encoding for content of version 5 or lower; kept by the holder.
const char* GetPasteboardText(PasteboardTextHolder* holder, int32_t contentVersion);
// Replaces the pasteboard with text: UTF-8 from version 6, the system encoding below.
void SetClipboardText(const char* text, int32_t contentVersion);
// The rich text (systemFree), or null.
char* GetPasteboardRichText();
void SetPasteboardRichText(const char* richText, const char* plainText);
// Empties the pasteboard (declaring no types).
void ClearPasteboard();
