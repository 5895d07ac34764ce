#include "platformplayer/window/PlayerInputContext.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "core/PlayerHost/View.h"
#include "core/UTFConversion.h"
#include "platform/osx/InputSource.h"

namespace {

// The preedit text of a draw callback as characters, with its feedback; false when it is longer
// than a composition may be (nothing is read then).
bool PreeditText(const XIMText* text, std::u32string* out, std::vector<uint32_t>* feedback) {
    if (text == nullptr) return true;
    const size_t length = text->length;
    if (length > XimPreedit::kMaxLength) return false;
    if (text->encoding_is_wchar) {
        if (text->string.wide_char != nullptr)
            for (size_t i = 0; i < length; ++i) out->push_back(static_cast<char32_t>(text->string.wide_char[i]));
    } else if (text->string.multi_byte != nullptr) {
        // The locale's multibyte text, of at most length characters.
        std::mbstate_t state{};
        const char* p = text->string.multi_byte;
        size_t left = ::strnlen(p, length * MB_LEN_MAX);
        while (left > 0 && out->size() < length) {
            wchar_t c = 0;
            const size_t n = std::mbrtowc(&c, p, left, &state);
            if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) break;
            out->push_back(static_cast<char32_t>(c));
            p += n;
            left -= n;
        }
    }
    if (text->feedback != nullptr)
        for (size_t i = 0; i < out->size(); ++i) feedback->push_back(static_cast<uint32_t>(text->feedback[i]));
    return true;
}

}  // namespace

PlayerInputContext::PlayerInputContext(Display* display, ::Window window) : m_display(display) {
    if (display == nullptr || window == 0 || !XSupportsLocale()) return;
    m_im = XOpenIM(display, nullptr, nullptr, nullptr);
    if (m_im == nullptr) return;
    XIMStyles* styles = nullptr;
    if (XGetIMValues(m_im, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr) return;
    const XIMStyle callbacks = XIMPreeditCallbacks | XIMStatusNothing;
    const XIMStyle nothing = XIMPreeditNothing | XIMStatusNothing;
    XIMStyle chosen = 0;
    for (unsigned short i = 0; i < styles->count_styles; ++i) {
        if (styles->supported_styles[i] == callbacks) chosen = callbacks;
        if (styles->supported_styles[i] == nothing && chosen == 0) chosen = nothing;
    }
    XFree(styles);
    if (chosen == 0) return;
    m_onTheSpot = chosen == callbacks;
    if (m_onTheSpot) {
        XICCallback start{reinterpret_cast<XPointer>(this), &PreeditStart};
        XIMCallback done{reinterpret_cast<XPointer>(this), &PreeditDone};
        XIMCallback draw{reinterpret_cast<XPointer>(this), &PreeditDraw};
        XIMCallback caret{reinterpret_cast<XPointer>(this), &PreeditCaret};
        XVaNestedList preedit =
            XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done, XNPreeditDrawCallback,
                                &draw, XNPreeditCaretCallback, &caret, nullptr);
        m_ic = XCreateIC(m_im, XNInputStyle, chosen, XNClientWindow, window, XNFocusWindow, window, XNPreeditAttributes,
                         preedit, nullptr);
        XFree(preedit);
    } else {
        m_ic = XCreateIC(m_im, XNInputStyle, chosen, XNClientWindow, window, XNFocusWindow, window, nullptr);
    }
    if (m_ic != nullptr) XGetICValues(m_ic, XNFilterEvents, &m_filterEvents, nullptr);
}

PlayerInputContext::~PlayerInputContext() {
    if (m_ic != nullptr) XDestroyIC(m_ic);
    if (m_im != nullptr) XCloseIM(m_im);
}

void PlayerInputContext::Focus(bool in) {
    m_focused = in;
    if (m_ic == nullptr || !m_enabled) return;
    if (in)
        XSetICFocus(m_ic);
    else
        XUnsetICFocus(m_ic);
}

void PlayerInputContext::DiscardMarkedText() {
    if (m_ic == nullptr) return;
    // The reset answers the text it was composing; the View has ended its composition already.
    if (char* pending = Xutf8ResetIC(m_ic)) XFree(pending);
    m_preedit.Done();
}

void PlayerInputContext::SetEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    if (m_ic == nullptr || !m_focused) return;
    if (on)
        XSetICFocus(m_ic);
    else
        XUnsetICFocus(m_ic);
}

const char* PlayerInputContext::ConversionMode() const {
    if (m_display == nullptr || (m_enabled && m_onTheSpot)) return InputSource::kUnknown;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (keyboard == nullptr) return InputSource::kUnknown;
    std::string symbols;
    if (XkbGetNames(m_display, XkbSymbolsNameMask, keyboard) == Success && keyboard->names != nullptr &&
        keyboard->names->symbols != None) {
        if (char* name = XGetAtomName(m_display, keyboard->names->symbols)) {
            symbols = name;
            XFree(name);
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    XkbStateRec state{};
    if (symbols.empty() || XkbGetState(m_display, XkbUseCoreKbd, &state) != Success) return InputSource::kUnknown;
    const std::string layout = InputSource::LayoutOfSymbols(symbols, state.group);
    return InputSource::ModeOf(InputSource::LanguageOfLayout(layout), "");
}

bool PlayerInputContext::Lookup(const XKeyEvent& key, KeySym* keysym, std::u16string* text) {
    *keysym = NoSymbol;
    text->clear();
    if (m_ic == nullptr) return false;
    XKeyEvent copy = key;
    std::vector<char> bytes(64);
    Status status = 0;
    int n = Xutf8LookupString(m_ic, &copy, bytes.data(), static_cast<int>(bytes.size()), keysym, &status);
    if (status == XBufferOverflow) {
        // The committed text is another client's: a longer one than a field takes is dropped.
        if (n <= 0 || static_cast<size_t>(n) > kMaxCommit * 4) return false;
        bytes.resize(static_cast<size_t>(n));
        n = Xutf8LookupString(m_ic, &copy, bytes.data(), n, keysym, &status);
    }
    if (status != XLookupChars && status != XLookupBoth && status != XLookupKeySym) return false;
    if (status != XLookupBoth && status != XLookupKeySym) *keysym = NoSymbol;
    if ((status == XLookupChars || status == XLookupBoth) && n > 0) {
        const int units = ConvertUTF8ToUTF16(bytes.data(), n, nullptr, 0);
        if (units <= 0 || static_cast<size_t>(units) > kMaxCommit) return status == XLookupBoth;
        text->resize(static_cast<size_t>(units));
        text->resize(static_cast<size_t>(ConvertUTF8ToUTF16(bytes.data(), n, text->data(), units)));
    }
    return true;
}

void PlayerInputContext::ShowPreedit() {
    if (m_view == nullptr) return;
    // A full-screen view that takes no keys shows no composition.
    if (m_view->IsFullScreen() && !m_view->IsFullScreenInteractive()) return;
    const std::u16string text = m_preedit.Text();
    const int32_t caret = m_preedit.Caret();
    m_view->GetCompositionClauses() = m_preedit.Clauses();
    m_view->SetCompositionText(text, caret, caret);
    // An emptied preedit ends the composition without committing it.
    if (text.empty() && caret == 0) {
        m_view->EndComposition(false);
        return;
    }
    PlaceCandidates(caret);
}

void PlayerInputContext::PlaceCandidates(int32_t caret) {
    int32_t start = 0, end = 0;
    SRECT r;
    if (m_ic == nullptr || !m_view->GetCompositionRange(&start, &end)) return;
    // The caret is the right edge of the character before it, or the left edge of the first.
    const int32_t at = start + std::clamp(caret, 0, end - start);
    const bool after = at > start;
    if (!m_view->GetCharacterRect(after ? at - 1 : at, after ? at : at + 1, &r)) return;
    // The input method shows its candidates below the spot: the caret's foot in the window.
    const auto coordinate = [](int32_t v) { return static_cast<short>(std::clamp(v, -32768, 32767)); };
    XPoint spot{coordinate(after ? r.xmax : r.xmin), coordinate(r.ymax)};
    XVaNestedList attributes = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    if (attributes == nullptr) return;
    XSetICValues(m_ic, XNPreeditAttributes, attributes, nullptr);
    XFree(attributes);
}

int PlayerInputContext::PreeditStart(XIC, XPointer client, XPointer) {
    auto* self = reinterpret_cast<PlayerInputContext*>(client);
    self->m_preedit.Start();
    return static_cast<int>(XimPreedit::kMaxLength);
}

void PlayerInputContext::PreeditDone(XIM, XPointer client, XPointer) {
    reinterpret_cast<PlayerInputContext*>(client)->m_preedit.Done();
}

void PlayerInputContext::PreeditDraw(XIM, XPointer client, XPointer call) {
    auto* self = reinterpret_cast<PlayerInputContext*>(client);
    const auto* draw = reinterpret_cast<const XIMPreeditDrawCallbackStruct*>(call);
    if (draw == nullptr) return;
    std::u32string text;
    std::vector<uint32_t> feedback;
    if (!PreeditText(draw->text, &text, &feedback)) return;
    if (self->m_preedit.Draw(draw->caret, draw->chg_first, draw->chg_length, text, feedback)) self->ShowPreedit();
}

void PlayerInputContext::PreeditCaret(XIM, XPointer client, XPointer call) {
    auto* self = reinterpret_cast<PlayerInputContext*>(client);
    auto* caret = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(call);
    if (caret == nullptr) return;
    int32_t position = self->m_preedit.CaretCharacters();
    switch (caret->direction) {
    case XIMAbsolutePosition: position = caret->position; break;
    case XIMForwardChar: ++position; break;
    case XIMBackwardChar: --position; break;
    default: break;
    }
    self->m_preedit.MoveCaret(position);
    caret->position = self->m_preedit.CaretCharacters();
    self->ShowPreedit();
}
