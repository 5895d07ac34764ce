#include "zvmglue/text/TextInputGlue.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/PlayerHost/View.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "vm/core/Exception.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/GC.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/text/TextPackage.h"
#include "zvmglueNatives.h"

ZvmObject* ImeClients::Get(const View* view) const {
    for (const Entry& e : m_entries) {
        if (e.view == view && view != nullptr) return e.client;
    }
    return nullptr;
}

void ImeClients::Set(const View* view, ZvmObject* client) {
    if (view == nullptr) return;
    Entry* slot = nullptr;
    for (Entry& e : m_entries) {
        if (e.view == view) slot = &e;
    }
    if (slot == nullptr && client == nullptr) return;
    if (slot == nullptr) {
        for (Entry& e : m_entries) {
            if (e.view == nullptr && slot == nullptr) slot = &e;
        }
    }
    if (slot == nullptr) {
        std::move(m_entries + 1, m_entries + kViews, m_entries);
        slot = &m_entries[kViews - 1];
    }
    if (client == nullptr) {
        *slot = Entry{};
    } else {
        *slot = Entry{view, client};
    }
}

ImeClients& PlayerZvmCore::imeClients() {
    auto* clients = static_cast<ImeClients*>(packageState(kTextPackage));
    if (clients == nullptr) {
        auto made = std::make_unique<ImeClients>(gc());
        clients = made.get();
        setPackageState(kTextPackage, std::move(made));
    }
    return *clients;
}

namespace {

// Each stops a "textInput" listener from starting the same path again.
bool s_dispatchingTextInput = false;
bool s_confirmingComposition = false;

PlayerZvmCore* HostOf(DisplayObject* object) { return PlayerCoreOf(object->core()); }

// Nodes script made carry no display list of their own: the nearest ancestor's (the stage's) is
// the one they are shown in.
View* ViewOf(DisplayObject* object) {
    for (SObject* n = object != nullptr ? object->node() : nullptr; n != nullptr; n = n->m_parent) {
        if (DisplayList* display = n->GetDisplayList()) return display->GetView();
    }
    return nullptr;
}

ZvmObject* ClientOf(DisplayObject* object, View* view) {
    return view != nullptr ? HostOf(object)->imeClients().Get(view) : nullptr;
}

Multiname PublicName(ZvmCore* core, const char* name) {
    return Multiname(core->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                     core->internConstantString(name));
}

// Late bound, as the client may be any object with these members; both may raise script errors.
Atom ReadMember(ZvmObject* client, const char* name) {
    Multiname multiname = PublicName(client->core(), name);
    return client->toplevel()->getProperty(client->toAtom(), &multiname, client->vtable());
}

Atom CallMember(ZvmObject* client, const char* name, int32_t argc, Atom* argv) {
    Multiname multiname = PublicName(client->core(), name);
    return client->toplevel()->callProperty(client->toAtom(), &multiname, argc, argv, client->vtable());
}

template <class Body>
bool Guard(ZvmCore* core, Body&& body) {
    return PlayerZvmCore::Guarded(core, body, [](Exception*) {});
}

String* ScriptString(ZvmCore* core, const std::u16string& text) {
    return core->newStringUTF16(text.data(), static_cast<int32_t>(text.size()));
}

bool SendTextInput(DisplayObject* object, String* text) {
    return object->DispatchTextEvent(object->core()->internConstantString("textInput"), true, true, text);
}

// The view's client, asking the object's listeners for one when there is none.
ZvmObject* ClientOrAsk(DisplayObject* object, View* view) {
    ZvmObject* client = ClientOf(object, view);
    if (client != nullptr) return client;
    View* asked = nullptr;
    ZvmObject* given = nullptr;
    if (object->DispatchImeStartComposition(&asked, &given)) HostOf(object)->imeClients().Set(asked, given);
    return ClientOf(object, view);
}

// The clauses as CompositionAttributeRange objects; null without clauses.
Atom CompositionAttributes(PlayerZvmCore* host, View* view) {
    const std::vector<CompositionClause> clauses = view->GetCompositionClauses();
    if (clauses.empty()) return kNullAtom;
    ClassClosure* helper = host->GetPlayerClass(zvmglue::kCompositionRangesClassId);
    if (helper == nullptr) return kNullAtom;
    Toplevel* top = host->toplevel();
    ArrayObject* flat = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (const CompositionClause& c : clauses) {
        flat->push(ZvmCore::intToAtom(c.relativeStart));
        flat->push(ZvmCore::intToAtom(c.relativeEnd));
        flat->push((c.attributes & 0xFF) != 0 ? kTrueAtom : kFalseAtom);
        flat->push(c.attributes >= 256 ? kTrueAtom : kFalseAtom);
    }
    Atom argv[2] = {kNullAtom, flat->toAtom()};
    return CallMember(helper, "fromClauses", 1, argv);
}

}  // namespace

bool InteractiveTextInput::DispatchTextInput(DisplayObject* object, const std::u16string& text) {
    if (s_dispatchingTextInput) return false;
    String* value = ScriptString(object->core(), text);
    s_dispatchingTextInput = true;
    const bool result = SendTextInput(object, value);
    s_dispatchingTextInput = false;
    return result;
}

void InteractiveTextInput::UpdateComposition(DisplayObject* object, const std::u16string& text, int32_t start,
                                             int32_t end) {
    View* view = ViewOf(object);
    if (view == nullptr || view->ClientHandlesIme()) return;
    ZvmObject* client = ClientOrAsk(object, view);
    if (client == nullptr) {
        view->EnableIME(false);
        return;
    }
    PlayerZvmCore* host = HostOf(object);
    String* value = ScriptString(host, text);
    Atom attributes = kNullAtom;
    Guard(host, [&] { attributes = CompositionAttributes(host, view); });
    view->SetImeUpdating(true);
    Guard(host, [&] {
        Atom argv[5] = {kNullAtom, value->toAtom(), attributes, ZvmCore::intToAtom(start), ZvmCore::intToAtom(end)};
        CallMember(client, "updateComposition", 4, argv);
    });
    view->SetImeUpdating(false);
}

void InteractiveTextInput::ConfirmComposition(DisplayObject* object, const std::u16string& text,
                                              bool preserveSelection) {
    if (s_confirmingComposition) return;
    View* view = ViewOf(object);
    ZvmObject* client = ClientOf(object, view);
    if (client == nullptr) return;
    PlayerZvmCore* host = HostOf(object);
    String* value = ScriptString(host, text);
    bool confirmed = false;
    Guard(host, [&] {
        Atom argv[3] = {kNullAtom, value->toAtom(), preserveSelection ? kTrueAtom : kFalseAtom};
        CallMember(client, "confirmComposition", 2, argv);
        confirmed = true;
    });
    if (confirmed) {
        s_confirmingComposition = true;
        SendTextInput(object, value);
        s_confirmingComposition = false;
    }
    host->imeClients().Set(view, nullptr);
}

bool InteractiveTextInput::GetTextBounds(DisplayObject* object, int32_t start, int32_t end, IntRect* rect) {
    ZvmObject* client = ClientOf(object, ViewOf(object));
    if (client == nullptr) return false;
    bool produced = false;
    Guard(object->core(), [&] {
        Atom argv[3] = {kNullAtom, ZvmCore::intToAtom(start), ZvmCore::intToAtom(end)};
        const Atom result = CallMember(client, "getTextBounds", 2, argv);
        if (atomKind(result) != kObjectType || atomIsNull(result)) return;
        // Read by the unversioned public name: the view calls from outside any script frame.
        auto* bounds = static_cast<ZvmObject*>(atomPtr(result));
        ZvmCore* core = client->core();
        const double x = core->number(ReadMember(bounds, "x"));
        const double y = core->number(ReadMember(bounds, "y"));
        const double width = core->number(ReadMember(bounds, "width"));
        const double height = core->number(ReadMember(bounds, "height"));
        *rect = IntRect{RectangleEdgeToInt(x), RectangleEdgeToInt(x + width), RectangleEdgeToInt(y),
                        RectangleEdgeToInt(y + height)};
        produced = true;
    });
    return produced;
}

bool InteractiveTextInput::GetCompositionRange(DisplayObject* object, int32_t* start, int32_t* end) {
    ZvmObject* client = ClientOf(object, ViewOf(object));
    if (client == nullptr) return false;
    ZvmCore* core = object->core();
    const bool read = Guard(core, [&] {
        *start = core->integer(ReadMember(client, "compositionStartIndex"));
        *end = core->integer(ReadMember(client, "compositionEndIndex"));
    });
    if (!read) {
        *start = -1;
        *end = -1;
        return false;
    }
    return *start >= 0 && *start < *end;
}

bool InteractiveTextInput::IsVerticalTextLayout(DisplayObject* object) {
    ZvmObject* client = ClientOf(object, ViewOf(object));
    if (client == nullptr) return false;
    bool vertical = false;
    Guard(object->core(), [&] { vertical = ReadMember(client, "verticalTextLayout") != kFalseAtom; });
    return vertical;
}

bool InteractiveTextInput::GetSelectionRange(DisplayObject* object, int32_t* start, int32_t* end, bool* hasClient) {
    *start = -1;
    *end = -1;
    *hasClient = false;
    View* view = ViewOf(object);
    if (view == nullptr || view->ClientHandlesIme()) return false;
    ZvmObject* client = ClientOrAsk(object, view);
    if (client == nullptr) return false;
    *hasClient = true;
    ZvmCore* core = object->core();
    int32_t anchor = -1;
    int32_t active = -1;
    const bool read = Guard(core, [&] {
        anchor = core->integer(ReadMember(client, "selectionAnchorIndex"));
        active = core->integer(ReadMember(client, "selectionActiveIndex"));
    });
    if (!read) return false;
    *start = std::min(anchor, active);
    *end = std::max(anchor, active);
    return *end >= *start && *start >= 0;
}

void InteractiveTextInput::SelectRange(DisplayObject* object, int32_t anchor, int32_t active) {
    ZvmObject* client = ClientOf(object, ViewOf(object));
    if (client == nullptr) return;
    Guard(object->core(), [&] {
        Atom argv[3] = {kNullAtom, ZvmCore::intToAtom(anchor), ZvmCore::intToAtom(active)};
        CallMember(client, "selectRange", 2, argv);
    });
}

bool InteractiveTextInput::GetTextInRange(DisplayObject* object, int32_t start, int32_t end, std::u16string* text) {
    View* view = ViewOf(object);
    ZvmObject* client = ClientOf(object, view);
    if (client == nullptr) return false;
    ZvmCore* core = object->core();
    String* result = nullptr;
    Guard(core, [&] {
        Atom argv[3] = {kNullAtom, ZvmCore::intToAtom(start), ZvmCore::intToAtom(end)};
        const Atom value = CallMember(client, "getTextInRange", 2, argv);
        if (!atomIsNull(value) && value != kUndefinedAtom) result = core->string(value);
    });
    if (result == nullptr || result->length() == 0) {
        HostOf(object)->imeClients().Set(view, nullptr);
        return false;
    }
    text->assign(static_cast<size_t>(result->length()), u'\0');
    for (int32_t i = 0; i < result->length(); ++i) (*text)[static_cast<size_t>(i)] = result->charAt(i);
    return true;
}

bool InteractiveTextInput::HasImeStartCompositionListener(DisplayObject* object) {
    if (ViewOf(object) == nullptr) return false;
    PlayerZvmCore* host = HostOf(object);
    DispatchChain chain(host->gc());
    return object->WillTrigger(host->internConstantString("imeStartComposition"), false, &chain);
}
