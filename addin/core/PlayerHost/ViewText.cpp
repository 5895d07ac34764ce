// The View's text input and input-method composition: every request goes to the focused text
// field, else to the script text-input client; a finished composition neither takes goes to
// script's IME object. The View keeps the composition and its clauses.
#include <algorithm>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "platform/PlayerTrace.h"

namespace {

void Assert(int32_t line) { ReportAssertFailure("View", line); }

constexpr int32_t kLegacyOnEnd = 713;
constexpr int32_t kUncleanAfterAbandon = 523;

}  // namespace

ViewTextTarget* View::GetFocusedEditText() {
    return m_player != nullptr && s_text.focusedEditText != nullptr ? s_text.focusedEditText(m_player) : nullptr;
}

ViewTextTarget* View::GetTextInputClient() {
    return m_player != nullptr && s_text.textInputClient != nullptr ? s_text.textInputClient(m_player) : nullptr;
}

bool View::InsertText(const std::u16string& text) {
    if (!EnterPlayer() || text.size() > kMaxTextLength) return false;
    ViewTextTarget* field = GetFocusedEditText();
    if (field != nullptr && field->IsEditable()) {
        field->InsertText(text);
        return true;
    }
    ViewTextTarget* client = GetTextInputClient();
    return client != nullptr && client->InsertText(text);
}

bool View::SetCompositionText(const std::u16string& text, int32_t start, int32_t end) {
    if (!EnterPlayer()) return false;
    // An over-long composition is refused whole: nothing of it reaches the field.
    if (text.size() > kMaxTextLength) return false;
    m_compositionString = text;
    if (ViewTextTarget* field = GetFocusedEditText())
        field->SetComposition(m_compositionString, start, end);
    else if (ViewTextTarget* client = GetTextInputClient())
        client->SetComposition(m_compositionString, start, end);
    return true;
}

void View::EndComposition(bool commit) {
    if (m_player == nullptr) return;
    if (m_player->ShouldAbort()) {
        m_player->AbortPlayer();
        return;
    }
    if (m_client->IsLegacyTextInput()) Assert(kLegacyOnEnd);
    if (ViewTextTarget* field = GetFocusedEditText())
        field->EndComposition(m_compositionString, true);
    else if (ViewTextTarget* client = GetTextInputClient())
        client->EndComposition(m_compositionString, commit);
    else if (commit && !m_compositionString.empty() && m_player->scriptImeComposition)
        // No target took it: the text goes to script as the input method's event.
        m_player->scriptImeComposition(m_compositionString);
    m_compositionClauses.clear();
    m_compositionString.clear();
}

void View::AbandonComposition(bool commit) {
    if (m_compositionBusy) return;
    if (m_client->IsLegacyTextInput()) {
        m_client->AbandonSystemComposition();
        return;
    }
    const auto imeClient = [this] { return s_text.hasImeClient != nullptr && s_text.hasImeClient(this); };
    const bool client = imeClient();
    if (!m_client->EndSystemComposition(commit) || client) EndComposition(commit);
    if (imeClient() || !m_compositionString.empty() || !m_compositionClauses.empty()) Assert(kUncleanAfterAbandon);
}

bool View::GetSelectedRange(int32_t* start, int32_t* end) {
    if (!EnterPlayer()) return false;
    if (ViewTextTarget* field = GetFocusedEditText()) {
        int32_t a = 0, b = 0;
        if (!field->GetSelection(&a, &b)) return false;
        *start = std::min(a, b);
        *end = std::max(a, b);
        return true;
    }
    ViewTextTarget* client = GetTextInputClient();
    return client != nullptr && client->GetSelection(start, end);
}

void View::SetSelectedRange(int32_t start, int32_t end) {
    if (!EnterPlayer()) return;
    if (ViewTextTarget* field = GetFocusedEditText())
        field->SetSelection(start, end);
    else if (ViewTextTarget* client = GetTextInputClient())
        client->SetSelection(start, end);
}

bool View::GetCompositionRange(int32_t* start, int32_t* end) {
    if (!EnterPlayer()) return false;
    ViewTextTarget* target = GetFocusedEditText();
    if (target == nullptr) target = GetTextInputClient();
    if (target == nullptr || !target->GetCompositionRange(start, end)) return false;
    return *start < *end;
}

bool View::GetCharacterRect(int32_t start, int32_t end, SRECT* rect) {
    SRECT::SetEmpty(rect);
    if (!EnterPlayer()) return false;
    ViewTextTarget* target = GetFocusedEditText();
    if (target == nullptr) target = GetTextInputClient();
    return target != nullptr && target->GetCharacterRect(start, end, rect);
}

bool View::GetTextInRange(int32_t start, int32_t end, std::u16string* out) {
    if (!EnterPlayer()) return false;
    if (ViewTextTarget* field = GetFocusedEditText()) {
        if (end < start) return false;
        return field->GetTextInRange(start, end, out) && out->size() <= kMaxTextLength;
    }
    ViewTextTarget* client = GetTextInputClient();
    return client != nullptr && client->GetTextInRange(start, end, out) && out->size() <= kMaxTextLength;
}
