// The focus of a display list: the focused object and its events, the focus rectangle, the text
// field that takes typing, the tab order and keyboard navigation. Script runs inside the focus
// events and may remove any object; what the list holds is forgotten when its object goes
// (ForgetObject), and objects held across the events sit in held-focus slots for the same reason.
#include <algorithm>
#include <cstdlib>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kMovieRootKind = 97;
constexpr int32_t kContainerKind98 = 98;
constexpr int32_t kKeyboardFocusVersion = 9;
constexpr int32_t kNoKey = -1;
constexpr int32_t kShiftKeyCode = 16;

bool IsContainer(const SObject* o) {
    return o->m_type == SCharacter::kSprite || o->m_type == kMovieRootKind || o->m_thread != nullptr;
}

SRECT StageBounds(const SObject* o) {
    SRECT r;
    if (o != nullptr) o->GetStageBounds(&r);
    return r;
}

bool Inside(const SRECT& r, int32_t x, int32_t y) {
    return !SRECT::IsEmpty(r) && x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax;
}

bool SameBounds(const SRECT& a, const SRECT& b) {
    if (SRECT::IsEmpty(a) || SRECT::IsEmpty(b)) return SRECT::IsEmpty(a) == SRECT::IsEmpty(b);
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// The soft keyboard follows the focus: up while the focused object asks for one, down otherwise.
void MatchSoftKeyboard(CorePlayer* player, View* view, SObject* focus) {
    const bool wanted = focus != nullptr && player->scriptNeedsSoftKeyboard && player->scriptNeedsSoftKeyboard(focus);
    if (wanted == player->softKeyboardRequested) return;
    player->softKeyboardRequested = wanted;
    if (view != nullptr) view->SetSoftKeyboard(wanted);
}

}  // namespace

int32_t DisplayList::HoldFocus(SObject* object) {
    if (m_heldFocusCount >= kMaxHeldFocus) return -1;
    m_heldFocus[m_heldFocusCount] = object;
    return m_heldFocusCount++;
}

bool DisplayList::FocusRectShown(const SObject* object) const {
    if (object == nullptr) return false;
    if (object->m_focusRect == SObject::kFocusRectInherit) return focusRectEnabled;
    return object->m_focusRect == SObject::kFocusRectOn;
}

void DisplayList::SetFocusObject(SObject* object, int32_t cause, bool updateView, int32_t causeValue) {
    CorePlayer* player = m_player;
    SObject* chosen = nullptr;
    const int32_t base = m_heldFocusCount;
    if (object != nullptr) {
        const int32_t held = HoldFocus(object);
        SetButtonFocus(nullptr, false, cause, updateView);
        if (HeldFocus(held) == nullptr) {
            m_heldFocusCount = base;
            if (player != nullptr) player->mouseButtonState = -1;
            return;
        }
        SetTextFocus(nullptr, false);
        if (player != nullptr) player->focusTarget = object;
        SetButtonFocus(object, false, cause, updateView);
        // Script may have moved the focus meanwhile.
        chosen = player != nullptr ? player->focusTarget : HeldFocus(held);
    } else {
        SetButtonFocus(nullptr, false, cause, updateView);
        SetTextFocus(nullptr, false);
        if (player != nullptr) player->focusTarget = nullptr;
    }
    m_heldFocusCount = base;
    tabFocusObject = chosen;
    SRECT::SetEmpty(&tabFocusBounds);
    if (chosen != nullptr && chosen->m_type != SCharacter::kTextLine) tabFocusBounds = StageBounds(chosen);
    ChangeFocus(chosen, causeValue);
    if (player != nullptr) player->mouseButtonState = -1;
}

void DisplayList::ChangeFocus(SObject* focus, int32_t causeValue) {
    SObject* old = focusObject;
    if (focus == old) return;
    CorePlayer* player = m_player;
    const bool hadTarget = player != nullptr && player->focusTarget != nullptr;
    const int32_t base = m_heldFocusCount;
    const int32_t heldNew = HoldFocus(focus);
    const int32_t heldOld = HoldFocus(old);
    if (player != nullptr && old != nullptr && player->IsLegacyClip(old))
        player->CallLegacyFocusHandler(old, "onKillFocus", HeldFocus(heldNew));
    // The handler may have removed either object.
    focus = HeldFocus(heldNew);
    if (hadTarget && player->focusTarget == nullptr) focus = nullptr;
    focusObject = focus;
    old = HeldFocus(heldOld);
    if (player != nullptr && focus != nullptr && player->IsLegacyClip(focus))
        player->CallLegacyFocusHandler(focus, "onSetFocus", old);
    if (player != nullptr) player->BroadcastFocusChange(HeldFocus(heldOld), HeldFocus(heldNew));
    // The script engine's objects hear it last; their listeners may remove either object.
    if (player != nullptr && player->scriptFocusEvents) {
        if (SObject* left = HeldFocus(heldOld)) player->scriptFocusEvents(left, false, focusObject, 0);
        if (SObject* now = focusObject) player->scriptFocusEvents(now, true, HeldFocus(heldOld), causeValue);
    }
    m_heldFocusCount = base;
    if (player != nullptr) MatchSoftKeyboard(player, GetView(), focusObject);
}

bool DisplayList::SetTextFocus(SObject* textField, bool sendEvents) {
    if (textField != nullptr && textField == textFocusObject) return false;
    View* view = GetView();
    if (view != nullptr && (!view->IsFullScreen() || (m_player != nullptr && m_player->allowFullScreenInteractive)))
        view->EnableTextInput(true);
    const bool typing = textFocusObject != nullptr;
    if (!sendEvents && view != nullptr && typing) view->ShowTextInput(false);
    const int32_t base = m_heldFocusCount;
    const int32_t held = HoldFocus(textField);
    if (sendEvents) ChangeFocus(textField, 0);
    const bool gone = textField != nullptr && HeldFocus(held) == nullptr;
    m_heldFocusCount = base;
    if (gone) return false;
    // Editing belongs to the text fields; here the field becomes the typing target, and the old
    // and new fields are drawn again (the caret and the focused selection follow the focus).
    CorePlayer* player = m_player;
    auto editable = [player](SObject* field) { return player == nullptr || !player->IsReadOnlyTextField(field); };
    bool notEditable = false;
    if (SObject* old = textFocusObject) {
        notEditable = !editable(old);
        if (player != nullptr) player->TextFocusChanged(old, false);
        old->Modify(SObject::kChangedDrawing);
    }
    textFocusObject = textField;
    tabFocusObject = textField;
    if (textField != nullptr) {
        notEditable = notEditable || !editable(textField);
        if (player != nullptr) player->TextFocusChanged(textField, true);
        textField->Modify(SObject::kChangedDrawing);
        tabFocusBounds = StageBounds(textField);
        // Only a field that takes typing keeps the view's text input.
        if (view != nullptr) editable(textField) ? view->ShowTextInput(true) : view->EnableTextInput(false);
    } else {
        SRECT::SetEmpty(&tabFocusBounds);
        // Only typing that was under way has anything to end.
        if (view != nullptr && typing && sendEvents) view->ShowTextInput(false);
    }
    textFocusTracking = false;
    return notEditable;
}

void DisplayList::SetButtonFocus(SObject* object, bool pressed, int32_t cause, bool updateView) {
    CorePlayer* player = m_player;
    if (object != nullptr && object->m_type == SCharacter::kEditText && object->GetDisplayList() == this) {
        if (object == textFocusObject) return;
        const bool keyboardLike = cause == kFocusKeyboard || cause == kFocusRestore || cause == kFocusDeactivate;
        if (!keyboardLike && player != nullptr && player->GetCurrentDwzVersion() >= kKeyboardFocusVersion &&
            DispatchFocusChange(object, cause, 0))
            return;
        SetTextFocus(object, true);
        if (player != nullptr && textFocusObject == object) player->TextFocusTaken(object, cause);
        pointerOverTextFocus = 0;
        if (player != nullptr) {
            const int32_t aa = GetAntialiasFactor(this, player);
            if (Inside(tabFocusBounds, player->lastMousePoint.x * aa, player->lastMousePoint.y * aa))
                pointerOverTextFocus = 2;
        }
        return;
    }
    pointerOverTextFocus = 0;
    if (pressed && textFocusObject != nullptr && !textFocusTracking) SetTextFocus(nullptr, true);
    if (object != nullptr && object->m_type != SCharacter::kButton && !IsContainer(object)) return;
    if (buttonFocusObject != object) {
        if (!SRECT::IsEmpty(focusRect)) InvalidateRect(focusRect);
        buttonFocusObject = object;
        if (object != nullptr && FocusRectShown(object)) {
            focusRect = StageBounds(object);
            InvalidateRect(focusRect);
        } else {
            SRECT::SetEmpty(&focusRect);
        }
        if (player != nullptr) {
            player->DoActions(0);
            if (updateView) player->UpdateScreen(this);
        }
    }
    if (player != nullptr) player->mouseButtonState = pressed ? 1 : 0;
}

bool DisplayList::DispatchFocusChange(SObject* object, int32_t cause, int32_t modifier) {
    if (object == focusObject && cause != kFocusKeyboard) return false;
    // "mouseFocusChange" and "keyFocusChange" go to script-VM content only (a VM movie's
    // timeline objects, or objects its script made); legacy content has no such events and never
    // cancels.
    const SObject* dispatcher = focusObject != nullptr ? focusObject : object;
    if (dispatcher == nullptr) return false;
    if (!(dispatcher->m_flags & SObject::kMovieRunsInVM) && dispatcher->GetScriptObject() == nullptr) return false;
    if (cause != kFocusPointer && cause != kFocusKeyboard) return false;
    CorePlayer* player = m_player;
    return player != nullptr && player->scriptFocusChange &&
           player->scriptFocusChange(focusObject, object, cause, cause == kFocusKeyboard ? modifier : 0);
}

bool DisplayList::IsTabEnabled(SObject* object, int32_t* tabIndex) {
    *tabIndex = object != m_root ? object->m_tabIndex : -1;
    CorePlayer* player = m_player;
    const auto enabled = [&](bool byDefault) {
        return player != nullptr ? player->GetObjectBoolProperty(object, "tabEnabled", byDefault) : byDefault;
    };
    // A script display object answers by its class's rule or what script set.
    bool scriptEnabled = false;
    if (player != nullptr && player->scriptTabEnabled && player->scriptTabEnabled(object, &scriptEnabled))
        return scriptEnabled;
    const bool mouseHandlers = player != nullptr && IsContainer(object) && player->HasMouseHandlers(object);
    const bool editableText =
        object->m_type == SCharacter::kEditText && (player == nullptr || !player->IsReadOnlyTextField(object));
    if (object->m_type == SCharacter::kButton || editableText || mouseHandlers) return enabled(true);
    if (IsContainer(object)) return (*tabIndex != -1 || enabled(false)) && enabled(true);
    return false;
}

void DisplayList::CollectTabStops(SObject* object, bool* indexMode, std::vector<TabEntry>* out) {
    if (object != m_root && object->m_tabIndex != -1 && !*indexMode) {
        out->clear();
        *indexMode = true;
    }
    if (!(object->m_flags & SObject::kVisible)) return;
    int32_t index = -1;
    if (IsTabEnabled(object, &index) && !(*indexMode && index == -1))
        out->push_back(TabEntry{object, StageBounds(object), index});
    bool children = object->m_type != SCharacter::kButton;
    if (IsContainer(object) || object->m_type == kContainerKind98) children = AllowsTabChildren(object);
    if (!children) return;
    for (SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above)
        CollectTabStops(child, indexMode, out);
}

bool DisplayList::AllowsTabChildren(SObject* container) {
    bool scriptChildren = true;
    if (m_player != nullptr && m_player->scriptTabChildren && m_player->scriptTabChildren(container, &scriptChildren))
        return scriptChildren;
    return m_player == nullptr || m_player->GetObjectBoolProperty(container, "tabChildren", true);
}

bool DisplayList::TakeTabFocusOnPress(SObject* object) {
    if (!SRECT::IsEmpty(focusRect)) InvalidateRect(focusRect);
    SRECT::SetEmpty(&focusRect);
    int32_t index = -1;
    bool takes = object != nullptr && IsTabEnabled(object, &index);
    for (SObject* o = object; takes && o != nullptr; o = o->m_parent)
        if (IsContainer(o) || o->m_type == kContainerKind98) takes = AllowsTabChildren(o);
    if (takes) {
        SetFocusObject(object, kFocusPointer, true, 0);
        return tabFocusObject == object;
    }
    if (tabFocusObject != nullptr) RememberTabPosition();
    tabFocusObject = nullptr;
    SRECT::SetEmpty(&tabFocusBounds);
    return false;
}

void DisplayList::BuildTabOrder(std::vector<TabEntry>* out) {
    out->clear();
    bool indexMode = false;
    CollectTabStops(m_root, &indexMode, out);
    for (TabEntry& e : *out)
        if (e.key == -1) e.key = TabKey(e.bounds);
    std::stable_sort(out->begin(), out->end(), [](const TabEntry& a, const TabEntry& b) { return a.key < b.key; });
    if (indexMode)
        for (size_t i = 0; i < out->size(); ++i) (*out)[i].key = static_cast<int32_t>(i);
}

void DisplayList::TabToNext(bool backward, int32_t* wrap) {
    CorePlayer* player = m_player;
    if (wrap != nullptr) *wrap = 0;
    if (textFocusObject != nullptr) {
        tabFocusObject = textFocusObject;
        tabFocusBounds = StageBounds(textFocusObject);
    }
    const bool tornDown = player != nullptr && player->tornDown;
    const int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    const bool keyEvents = !tornDown && version >= kKeyboardFocusVersion;
    int32_t start = kNoKey;
    if (keyEvents) {
        const int32_t offset = -10 * GetAntialiasFactor(this, player);
        start = TabKey(SRECT{offset, offset, offset, offset});
    }
    if (tabFocusObject != nullptr)
        start = tabFocusObject->m_tabIndex != -1 ? tabFocusObject->m_tabIndex : TabKey(tabFocusBounds);
    if (!keyEvents) SetButtonFocus(nullptr, false, kFocusKeyboard, true);
    std::vector<TabEntry> order;
    BuildTabOrder(&order);
    const int32_t count = static_cast<int32_t>(order.size());
    if (count == 0) {
        tabFocusObject = nullptr;
        if (wrap != nullptr) *wrap = backward ? -1 : 1;
        if (keyEvents) SetButtonFocus(nullptr, false, kFocusKeyboard, true);
        return;
    }
    int32_t current = -1;
    for (int32_t i = 0; i < count; ++i)
        if (order[i].object == tabFocusObject) current = i;
    if (tabFocusObject != nullptr && tabFocusObject->m_tabIndex != -1 && current >= 0) start = order[current].key;
    int32_t chosen = -1;
    bool wrapped = false;
    const auto past = [&](bool forward) {
        if (wrap != nullptr) {
            *wrap = forward ? 1 : -1;
            wrapped = true;
            return -1;
        }
        return forward ? 0 : count - 1;
    };
    if (!backward) {
        for (int32_t i = 0; i < count && chosen < 0; ++i)
            if (order[i].key > start) chosen = i;
        if (chosen < 0) chosen = past(true);
        if (!wrapped && order[chosen].object == tabFocusObject) chosen = chosen + 1 < count ? chosen + 1 : past(true);
    } else {
        if (start == kNoKey) {
            chosen = count - 1;
        } else {
            for (int32_t i = count; i-- > 0 && chosen < 0;)
                if (order[i].key < start) chosen = i;
        }
        if (chosen < 0) chosen = past(false);
        if (!wrapped && order[chosen].object == tabFocusObject) chosen = chosen > 0 ? chosen - 1 : past(false);
    }
    SObject* target = wrapped ? nullptr : order[chosen].object;
    if (keyEvents) {
        // The key value of a tab step is the shift state (backward or not).
        const int32_t shift = m_player != nullptr && m_player->IsKeyDown(kShiftKeyCode, false) ? 1 : 0;
        if (DispatchFocusChange(target, kFocusKeyboard, shift)) {
            if (wrap != nullptr) *wrap = 0;
            return;
        }
        SetButtonFocus(nullptr, false, kFocusKeyboard, true);
    }
    if (wrapped) return;
    tabFocusObject = target;
    tabFocusBounds = order[chosen].bounds;
    SetFocusObject(target, kFocusKeyboard, true, kFocusKeyboard);
}

void DisplayList::RevalidateTabFocus() {
    std::vector<TabEntry> order;
    BuildTabOrder(&order);
    for (const TabEntry& e : order)
        if (SameBounds(e.bounds, tabFocusBounds)) {
            tabFocusObject = e.object;
            return;
        }
    if (tabFocusObject != nullptr) {
        tabFocusObject = nullptr;
        TabToNext(false, nullptr);
    }
}

bool DisplayList::MoveFocusInDirection(int32_t direction) {
    CorePlayer* player = m_player;
    const bool keyEvents =
        player != nullptr && !player->tornDown && player->GetCurrentDwzVersion() >= kKeyboardFocusVersion;
    if (!keyEvents) SetButtonFocus(nullptr, false, kFocusKeyboard, true);
    std::vector<TabEntry> order;
    if (tabFocusObject != nullptr) BuildTabOrder(&order);
    const SRECT& at = tabFocusBounds;
    const auto inDirection = [&](const SRECT& r) {
        switch (direction) {
        case kUp: return r.ymax < at.ymax;
        case kDown: return r.ymax > at.ymax;
        case kRight: return r.xmax > at.xmax;
        default: return r.xmin < at.xmin;
        }
    };
    const bool vertical = direction == kUp || direction == kDown;
    const auto overlaps = [&](const SRECT& r) {
        return vertical ? r.xmin <= at.xmax && r.xmax >= at.xmin : r.ymin <= at.ymax && r.ymax >= at.ymin;
    };
    const auto gap = [&](const SRECT& r) {
        const int64_t dx = std::max<int64_t>({0, int64_t{r.xmin} - at.xmax, int64_t{at.xmin} - r.xmax});
        const int64_t dy = std::max<int64_t>({0, int64_t{r.ymin} - at.ymax, int64_t{at.ymin} - r.ymax});
        return vertical ? dy : dx;
    };
    const TabEntry* best = nullptr;
    for (const TabEntry& e : order) {
        if (e.object == tabFocusObject || SRECT::IsEmpty(e.bounds) || SRECT::IsEmpty(at) || !inDirection(e.bounds))
            continue;
        if (best == nullptr) {
            best = &e;
            continue;
        }
        const bool o1 = overlaps(best->bounds), o2 = overlaps(e.bounds);
        if (o1 != o2) {
            if (o2) best = &e;
        } else if (!o1 && direction == kDown && (best->bounds.ymin > at.ymax) != (e.bounds.ymin > at.ymax)) {
            // Of two that do not overlap, going down prefers the one not wholly below.
            if (e.bounds.ymin <= at.ymax) best = &e;
        } else if (gap(e.bounds) < gap(best->bounds)) {
            best = &e;
        }
    }
    if (best == nullptr) {
        if (tabFocusObject == nullptr) return false;
        if (keyEvents) return true;
    } else {
        if (keyEvents) {
            if (DispatchFocusChange(best->object, kFocusKeyboard, 0)) return true;
            SetButtonFocus(nullptr, false, kFocusKeyboard, true);
        }
        tabFocusObject = best->object;
        tabFocusBounds = best->bounds;
    }
    SetFocusObject(tabFocusObject, kFocusKeyboard, true, kFocusKeyboard);
    return true;
}

bool DisplayList::ActivateFocusedButton() {
    CorePlayer* player = m_player;
    SObject* object = tabFocusObject;
    const bool pressable =
        object != nullptr && (object->m_type == SCharacter::kButton ||
                              (IsContainer(object) && player != nullptr && player->HasMouseHandlers(object)));
    if (!pressable) {
        if (player != nullptr) player->mouseButtonState = -1;
        return false;
    }
    const int32_t base = m_heldFocusCount;
    const int32_t held = HoldFocus(object);
    SetButtonFocus(object, true, kFocusButtonKey, true);
    if (player != nullptr && HeldFocus(held) != nullptr) player->PressWithKeyboard(object, true);
    if (tabFocusObject == object && HeldFocus(held) != nullptr) {
        SetButtonFocus(object, false, kFocusButtonKey, true);
        if (player != nullptr && HeldFocus(held) != nullptr) player->PressWithKeyboard(object, false);
    }
    m_heldFocusCount = base;
    if (player != nullptr) player->mouseButtonState = -1;
    return true;
}

void DisplayList::RefreshFocusRect() {
    CorePlayer* player = m_player;
    if (focusObject == nullptr || (player != nullptr && (player->tornDown || player->abortStatus())) ||
        !FocusRectShown(focusObject) || SRECT::IsEmpty(focusRect))
        return;
    InvalidateRect(focusRect);
    focusRect = StageBounds(focusObject);
    InvalidateRect(focusRect);
}

void DisplayList::RefreshFocusRectFor(SObject* object) {
    if (focusObject != nullptr && object != nullptr && (focusObject == object || focusObject->HasAncestor(object)))
        RefreshFocusRect();
}
