#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/BoundTextFieldHooks.h"
#include "core/edittext/RichEdit.h"

class CorePlayer;
class SObject;

// The binding table of one player's text fields and their legacy variables: a field's path is
// its timeline's slash path and its variable name, its text is read from and written to the
// variable through the player. A store into a variable marks the fields bound to it, and
// UpdateBoundTextFields shows the marked fields' new values after the legacy actions of a frame.
// It must outlive the player (whose display list holds the fields bound through it). Player
// thread only.
class TextFieldBindings : public RichEdit::VariableHost, public BoundTextFieldHooks {
public:
    // A field's timeline is looked for at most this many parents up.
    static constexpr int kMaxNesting = 256;

    // Makes the player run UpdateBoundTextFields after each frame's legacy actions and mark fields
    // through this table.
    explicit TextFieldBindings(CorePlayer* player);
    ~TextFieldBindings() override = default;
    TextFieldBindings(const TextFieldBindings&) = delete;
    TextFieldBindings& operator=(const TextFieldBindings&) = delete;

    // The table for the field of the object: its next binding (only that one) resolves the
    // object's timeline.
    RichEdit::VariableHost* For(SObject* field);

    bool TimelinePath(std::string* path) override;
    bool GetVariableText(const std::string& path, std::string* text) override;
    void SetVariableText(const std::string& path, const std::string& text) override;
    bool UsesScriptVM() const override;
    // Hands a focused field's remembered state (EditTextObject::RememberTextFocus) to the field
    // placed again at its depth with its path, which takes the typing focus back.
    void RestoreFocus(RichEdit& field) override;
    void ContentChanged(RichEdit& field) override;

    bool AnyBound() const override { return !bindings.empty(); }
    RichEdit* FindBound(const std::string& path, bool caseSensitive) override;
    bool MarkForRefresh(const std::string& path) override;
    void ShowEmpty(const std::string& path) override;

    // Every marked field whose variable changed since the field last took or wrote it takes the
    // variable's value and is redrawn. The player runs it after each frame's legacy actions.
    void UpdateBoundTextFields();

private:
    // The binding of the path: exactly, else (unless asked) ignoring case.
    std::map<std::string, RichEdit*>::iterator Find(const std::string& path, bool caseSensitive = false);
    // Whether the field is still in the path's chain (a refresh may run script that drops fields).
    bool IsBound(const std::string& path, const RichEdit* field) const;
    // Paths marked since the last update.
    std::set<std::string> m_marked;

    CorePlayer* m_player;
    SObject* m_field = nullptr;  // until the binding it was given for has taken its path
    bool m_fieldUsesVM = false;
    bool m_updating = false;
};
