#pragma once

#include <cstdint>
#include <string>

#include "core/SPOINT.h"
#include "core/player/TextFieldPointer.h"

class RichEdit;
struct SRECT;
struct ViewReleaseTargets;
class SecurityContext;

// The pointer over the display list's text fields, for both script engines: a press gives the
// field the focus and places the caret (shift extends, two clicks a word, three a paragraph), a
// drag with the button held selects (scrolling while the pointer stays beyond the field), a click
// on a link follows it, a secondary press focuses the field for its menu, the wheel scrolls, and
// fields with a style sheet show their links' hover and active styles. Objects are held weakly and read again (IsLive)
// before use. Player thread only.
class EditTextPointer final : public TextFieldPointer {
public:
    // A text link is followed only when the release lies this close to the press, on both axes
    // (field twips: four pixels).
    static constexpr int32_t kLinkSlop = 80;
    // Presses counted as one multi-click lie this close to each other (stage twips: three pixels).
    static constexpr int32_t kClickSlop = 60;

    static EditTextPointer* Instance();

    bool PointerEvent(CorePlayer* player, DisplayList* display, SObject* hit, int32_t kind, int32_t x, int32_t y,
                      int32_t clickCount) override;
    bool Wheel(CorePlayer* player, DisplayList* display, SObject* under, int32_t delta) override;
    int32_t CursorState(const DisplayList* display) const override {
        return display == m_hoverDisplay ? m_cursorState : kOverNothing;
    }

    // What the newer script engine's bindings do for a field with a script object: raise its
    // "link" event, name the security context its links are requested in, and deliver the
    // "scroll" the pointer's scrolling left pending; and raise the "change" that typing makes.
    struct ScriptFields {
        void (*dispatchLink)(const void* scriptObject, const std::string& text);
        SecurityContext* (*securityContext)(const void* scriptObject);
        void (*deliverScroll)(const void* scriptObject);
        void (*dispatchChange)(const void* scriptObject);
        // "textInput" with the text; true when a listener prevented it.
        bool (*dispatchTextInput)(const void* scriptObject, const std::u16string& text);
    };
    static inline const ScriptFields* s_scriptFields = nullptr;

    // What the soft keyboard needs of the release the player just had at a stage point.
    void ReleaseTargets(CorePlayer* player, int32_t x, int32_t y, ViewReleaseTargets* out);
    static bool FieldKeyboardArea(CorePlayer* player, SObject* field, SRECT* bounds, SRECT* caret);
    static void ObjectKeyboardArea(CorePlayer* player, SObject* object, SRECT* bounds, SRECT* interest);

private:
    struct PressRecord {
        SObject* field = nullptr;
        DisplayList* display = nullptr;
        bool link = false;
        bool imageLink = false;  // followed on the release wherever the press was
        std::string url, target;
        SPOINT local{0, 0};
    };

    bool Press(CorePlayer* player, DisplayList* display, SObject* hit, int32_t x, int32_t y, int32_t clickCount);
    bool SecondaryPress(CorePlayer* player, DisplayList* display, SObject* field, int32_t x, int32_t y);
    static void TakeFocus(CorePlayer* player, DisplayList* display, SObject* field);
    void Release(CorePlayer* player, DisplayList* display, SObject* hit, int32_t x, int32_t y);
    void Hover(CorePlayer* player, DisplayList* display, SObject* hit, int32_t x, int32_t y, bool pressed);
    int32_t CountClick(CorePlayer* player, int32_t x, int32_t y, int32_t clickCount);
    static void FollowLink(CorePlayer* player, SObject* field, const std::string& url, const std::string& target);

    PressRecord m_press;
    // The field the last release ended a press in, and whether it took that release.
    SObject* m_releasedPress = nullptr;
    bool m_releaseTaken = false;
    SObject* m_hoverField = nullptr;
    DisplayList* m_hoverDisplay = nullptr;
    int32_t m_cursorState = kOverNothing;
    // The last press, for counting clicks when the platform gives no count.
    int32_t m_lastDownTime = 0;
    SPOINT m_lastDown{0, 0};
    int32_t m_lastCount = 0;
};
