#include <algorithm>

#include "core/edittext/RichEdit.h"

void RichEdit::SetComposition(const std::u16string& text, int caretStart, int caretEnd) {
    if (IsReadOnly()) return;
    m_composing = true;
    if (HasComposition()) SetSelection(m_compositionStart, m_compositionEnd, true);
    int64_t start = std::min(m_selBegin, m_selEnd);
    InsertText(text.data(), static_cast<int64_t>(text.size()), false, true);
    int64_t end = std::max(m_selBegin, m_selEnd);
    m_compositionStart = std::max<int64_t>(end - static_cast<int64_t>(text.size()), 0);
    m_compositionEnd = end;
    if (text.empty()) m_compositionStart = m_compositionEnd = -1;
    (void)start;
    int64_t base = std::max<int64_t>(m_compositionStart, 0);
    SetSelection(base + caretStart, base + caretEnd, true);
    m_composing = false;
}

void RichEdit::CommitComposition(const std::u16string& text) {
    int64_t begin = m_selBegin, end = m_selEnd;
    if (HasComposition()) SetSelection(m_compositionStart, m_compositionEnd, true);
    InsertText(text.data(), static_cast<int64_t>(text.size()), true, false);
    m_compositionStart = m_compositionEnd = -1;
    SetSelection(std::clamp<int64_t>(begin, 0, m_textLength), std::clamp<int64_t>(end, 0, m_textLength));
}

void RichEdit::CommitInput(const std::u16string& text, const TextInputListener& listener) {
    if (IsReadOnly() || !HasComposition()) return;
    if (listener && listener(text)) {
        // Prevented: the composed text goes away.
        DeleteRange(m_compositionStart, m_compositionEnd);
        UpdateVariable();
        int64_t at = m_compositionStart;
        m_compositionStart = m_compositionEnd = -1;
        SetSelection(at, at);
        return;
    }
    CommitComposition(text);
}

void RichEdit::SetFocus(bool gained, FocusClient* client) {
    if (gained) {
        if (client != nullptr) client->SelectionChanged(*this);
    } else {
        SaveSelection();
        if (!m_alwaysShowSelection) SetSelection(0, 0, true);
    }
    if (client == nullptr) return;
    // Losing or gaining alike: the helper may draw a password field's text itself.
    if ((m_flags & kPassword) != 0 && client->NotifyPassword(kPasswordNotice)) InvalidateMetrics();
    if (!client->HoldsFocus()) return;
    if (gained) client->SetLegacyMovie(GetVersion() < kFirstTextInputVersion);
    client->FocusChanged(gained);
}

void RichEdit::SaveSelection() {
    m_savedSelBegin = m_selBegin;
    m_savedSelEnd = m_selEnd;
}

void RichEdit::RestoreSelection() {
    if (m_savedSelBegin < 0 && m_savedSelEnd < 0)
        SetSelection(0, m_textLength);
    else
        SetSelection(m_savedSelBegin, m_savedSelEnd);
}

bool RichEdit::UpdateInputClientRect(const Rect* screenBounds) {
    const Rect empty{kEmptyRect, kEmptyRect, kEmptyRect, kEmptyRect};
    const Rect next = screenBounds != nullptr ? *screenBounds : empty;
    if (next == m_inputClientRect) return false;
    m_inputClientRect = next;
    return screenBounds != nullptr;
}
