#pragma once
// TextField: a display object whose node carries an edit-text character and the field model
// (RichEdit) that the display list lays out and draws. The natives read or write the model and
// mark the node changed; positions and sizes are twips inside and pixels for script.

#include <cstdint>
#include <string>

#include "core/edittext/RichEdit.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/display/DisplayObjectGlue.h"

struct SCharacter;

class DisplayList;

class TextFieldObject final : public DisplayObject {
public:
    // The movie's reserved character of script-made fields.
    static constexpr int16_t kScriptFieldCharacterId = -7;
    // A new field's bounds in twips (100 x 100 pixels).
    static constexpr int32_t kDefaultSize = 2000;
    // The interactive-object flag that type "input" sets.
    static constexpr uint32_t kIsInputField = 0x400;

    TextFieldObject(VTable* vtable, ZvmObject* delegate);
    ~TextFieldObject() override;

    static TextFieldObject* FromObject(ZvmObject* object);

    // Makes the node's character and field (InvalidZIVError 2136 after the player aborted).
    void Construct();
    // The field model, or null when none could be made (no text-field host in the player).
    RichEdit* edit() const;
    // Whether the node has the typing focus of its display list.
    bool IsFocusedTextField() const;
    // The display list whose focus the field takes: its node's, else the player's.
    DisplayList* FocusDisplayList() const;
    // The node changed: laid out and drawn again.
    void Modified();
    // "scroll" (not bubbling) when the field's scroll positions or their limits changed since
    // the last one.
    void DeliverScroll();
    // A timeline's node goes back to its timeline: its field no longer notes scrolls for this object.
    void ReleasingNode() override;

    // ---- What the player's input-method handling asks of the focused text object.
    // Types the text over the selection when the field is editable, then "change"; whether it did.
    bool InsertText(const std::u16string& text);
    // Replaces the composition with the text and selects [start, end) inside it.
    void SetComposition(const std::u16string& text, int32_t start, int32_t end);
    // Commits the composition: "textInput" (cancelable: a prevented input drops the text), then
    // "change".
    void EndComposition(const std::u16string& text);
    // A character's box in pixels of the field, less its horizontal scroll; false for none.
    bool GetInputCharBounds(int64_t index, RichEdit::Rect* out);
    bool GetCompositionRange(int64_t* begin, int64_t* end);
    // The live selection, and whether its text may be copied (neither read-only nor styled).
    void GetSelectionRange(int64_t* begin, int64_t* end, bool* copyAllowed);
    void SetSelectionRange(int64_t begin, int64_t end);
    // The text of [begin, end]; false when end < begin.
    bool GetTextRange(int64_t begin, int64_t end, std::u16string* out);
    // tabEnabled when script never set it: the node's legacy "tabEnabled" when legacy script
    // gave it one, else whether the field is editable.
    bool GetDefaultTabEnabled() const override;
    bool IsTextField() const override { return true; }

    // The glyph renderer's settings.
    int32_t gridFitType = 1;
    int32_t antiAliasType = 0;
    double thickness = 0;
    double sharpness = 0;
    bool alwaysShowSelection = false;
    // The style sheet the field applies (a StyleSheet object), or null.
    ZvmObject* styleSheet() const { return m_styleSheet; }
    void SetStyleSheet(ZvmObject* sheet);
    // The display objects shown for the field's images (their nodes hang below the field's):
    // kept while their images are.
    void KeepImageContent(DisplayObject* content);
    void DropImageContent(DisplayObject* content);

    // ---- What the field's layout asks for its images (TextFieldImages.cpp). The image errors
    // are the field's uncaught errors: none reaches the script that set the text.
    // Hangs the child's node below the field's: false, after reporting TypeError 2007 for none,
    // ArgumentError 2024 for the field itself or 2150 for one of its ancestors, when it may not.
    bool AddImageChild(DisplayObject* child);
    // Takes the child's node off the field's: false, after reporting 2007, or 2025 when it is
    // not the field's.
    bool RemoveImageChild(DisplayObject* child);
    // An instance of the class the name gives in the field's movie, named by the id: a Video of
    // the size (pixels) when the class is Video, else an object of a display object class (TypeError
    // 2022 for any other) made with no arguments, its timeline stopped. Null when the movie
    // defines no class of that name (classFound, when given, tells it from a failure). May raise.
    SObject* CreateImageFromClass(String* className, String* id, int32_t width, int32_t height,
                                  bool* classFound = nullptr);
    // A Loader named by the id, loading the file; a refused load leaves it empty. May raise.
    SObject* CreateImageFromURL(String* url, String* id, bool checkPolicyFile);
    // A white rectangle of the size (twips) where content could not be made. May raise.
    SObject* CreateImagePlaceholder(int32_t width, int32_t height);

private:
#define TEXT_FIELD_OBJECT_FIELDS(F)                                                                                    \
    F(zvm::RCMember<ZvmObject>, m_styleSheet)                                                                          \
    F(zvm::RCMember<ZvmObject>, m_imageContent)                                                                        \
    F(SCharacter*, m_ownCharacter)                                                                                     \
    F(bool, m_scrollPending)
    ZVM_GC_FIELDS(DisplayObject, TEXT_FIELD_OBJECT_FIELDS)
};

class TextFieldClass final : public ClassClosure {
public:
    explicit TextFieldClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
