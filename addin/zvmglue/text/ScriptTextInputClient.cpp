#include "zvmglue/text/ScriptTextInputClient.h"

#include <cstdint>
#include <mutex>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/StageEntryEvents.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/IMEObjectGlue.h"
#include "zvmglue/text/TextInputGlue.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;

// The focused object on the stage, or null.
DisplayObject* FocusedObject(PlayerZvmCore* host) {
    CorePlayer* player = host->player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    SObject* focus = display != nullptr ? display->focusObject : nullptr;
    auto* object =
        focus != nullptr ? DisplayObject::FromObject(static_cast<ZvmObject*>(focus->GetScriptObject())) : nullptr;
    return object != nullptr && IsUnderStage(object) ? object : nullptr;
}

class ClientTarget final : public ViewTextTarget {
public:
    void Bind(CorePlayer* player, DisplayObject* object) {
        m_player = player;
        m_object = object;
    }
    bool IsEditable() override { return true; }
    bool InsertText(const std::u16string& text) override {
        InteractiveTextInput::DispatchTextInput(m_object, text);
        return true;
    }
    void SetComposition(const std::u16string& text, int32_t start, int32_t end) override {
        InteractiveTextInput::UpdateComposition(m_object, text, start, end);
    }
    void EndComposition(const std::u16string& text, bool commit) override {
        InteractiveTextInput::ConfirmComposition(m_object, text, commit);
    }
    bool GetSelection(int32_t* start, int32_t* end) override {
        bool hasClient = false;
        return InteractiveTextInput::GetSelectionRange(m_object, start, end, &hasClient);
    }
    void SetSelection(int32_t start, int32_t end) override { InteractiveTextInput::SelectRange(m_object, start, end); }
    bool GetCompositionRange(int32_t* start, int32_t* end) override {
        return InteractiveTextInput::GetCompositionRange(m_object, start, end);
    }
    bool GetCharacterRect(int32_t start, int32_t end, SRECT* rect) override {
        IntRect pixels;
        if (!InteractiveTextInput::GetTextBounds(m_object, start, end, &pixels)) return false;
        const auto twips = [](int32_t v) { return static_cast<int32_t>(int64_t{v} * kTwipsPerPixel); };
        int32_t x0 = twips(pixels.xmin), x1 = twips(pixels.xmax), y0 = twips(pixels.ymin), y1 = twips(pixels.ymax);
        if (x1 < x0) return true;  // the empty rectangle
        m_player->LocalToGlobal(m_object->node(), &x0, &y0, false);
        m_player->LocalToGlobal(m_object->node(), &x1, &y1, false);
        *rect = SRECT{x0, x1, y0, y1};
        return true;
    }
    bool GetTextInRange(int32_t start, int32_t end, std::u16string* out) override {
        return InteractiveTextInput::GetTextInRange(m_object, start, end, out);
    }

private:
    CorePlayer* m_player = nullptr;
    DisplayObject* m_object = nullptr;
};

struct ClientHook {
    PlayerZvmCore* host;
    ViewTextTarget* operator()() const {
        static ClientTarget target;
        DisplayObject* object = FocusedObject(host);
        if (object == nullptr || host->player() == nullptr) return nullptr;
        target.Bind(host->player(), object);
        return &target;
    }
};

struct ImeCompositionHook {
    PlayerZvmCore* host;
    bool operator()(const std::u16string& text) const { return zvmglue::DeliverImeComposition(host, text); }
};

}  // namespace

namespace zvmglue {

void InstallScriptTextInputClient(PlayerZvmCore* host) {
    // The view's input-method client is kept by the script host of the view's player. The hook is
    // the process's: set once, whichever player's host (on whichever worker thread) comes first.
    static std::once_flag installed;
    std::call_once(installed, [] {
        View::s_text.hasImeClient = [](View* view) {
            CorePlayer* owner = view != nullptr ? view->GetPlayer() : nullptr;
            auto* script = owner != nullptr ? dynamic_cast<PlayerZvmCore*>(owner->frameHooks) : nullptr;
            return script != nullptr && script->imeClients().Get(view) != nullptr;
        };
    });
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    if (player == nullptr || player->scriptTextInputClient) return;
    player->scriptTextInputClient = ClientHook{host};
    player->scriptImeComposition = ImeCompositionHook{host};
}

void RemoveScriptTextInputClient(PlayerZvmCore* host) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    const ClientHook* hook = player != nullptr ? player->scriptTextInputClient.target<ClientHook>() : nullptr;
    if (hook == nullptr || hook->host != host) return;
    player->scriptTextInputClient = nullptr;
    player->scriptImeComposition = nullptr;
}

}  // namespace zvmglue
