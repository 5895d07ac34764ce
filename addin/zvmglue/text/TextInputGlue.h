#pragma once
// What the view's text input and input method ask of the focused interactive object: typed text
// as "textInput" events, and the composition through the script client (IIMEClient) that a
// listener of "imeStartComposition" hands over. A script error inside a client call stays here
// and turns into a false (or -1) answer.

#include <cstdint>
#include <string>

#include "vm/memory/GCRoot.h"
#include "zvmglue/host/ScriptHostPackage.h"

class DisplayObject;
class View;
class ZvmObject;
struct IntRect;

// The script client of each view, kept alive for the script engine while a view holds it.
class ImeClients : public HostPackageState {
public:
    explicit ImeClients(zvm::GC* gc) : m_root(gc, m_entries, sizeof m_entries) {}
    ZvmObject* Get(const View* view) const;
    // Null clears the view's client. Past kViews views the oldest entry makes room.
    void Set(const View* view, ZvmObject* client);

private:
    static constexpr int32_t kViews = 4;
    struct Entry {
        const View* view = nullptr;
        ZvmObject* client = nullptr;
    };
    Entry m_entries[kViews];
    zvm::GCRoot m_root;
};

// The operations run on the main thread, on an object whose node is in a display list with a
// view; otherwise they do nothing and answer false.
struct InteractiveTextInput {
    // The dispatch's default-prevented flag; false (no event) while a "textInput" runs.
    static bool DispatchTextInput(DisplayObject* object, const std::u16string& text);
    static void UpdateComposition(DisplayObject* object, const std::u16string& text, int32_t start, int32_t end);
    // Then "textInput" with the text, unless the client threw; the view's client is let go.
    static void ConfirmComposition(DisplayObject* object, const std::u16string& text, bool preserveSelection);
    static bool GetTextBounds(DisplayObject* object, int32_t start, int32_t end, IntRect* rect);
    // Whether 0 <= start < end; both -1 when the client threw, untouched without a client.
    static bool GetCompositionRange(DisplayObject* object, int32_t* start, int32_t* end);
    static bool IsVerticalTextLayout(DisplayObject* object);
    // The selection ordered, whether 0 <= start <= end; asks for a client once when there is none.
    static bool GetSelectionRange(DisplayObject* object, int32_t* start, int32_t* end, bool* hasClient);
    static void SelectRange(DisplayObject* object, int32_t anchor, int32_t active);
    // Whether text came back; otherwise (empty, null, an error) the view's client is let go.
    static bool GetTextInRange(DisplayObject* object, int32_t start, int32_t end, std::u16string* text);
    static bool HasImeStartCompositionListener(DisplayObject* object);
};
