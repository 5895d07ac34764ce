#pragma once

#include <string>

#include "core/edittext/RichEdit.h"

class CorePlayer;
class SObject;

// The binding table of one player's text fields and their legacy variables: a field's path is
// its timeline's slash path and its variable name, its text is read from and written to the
// variable through the player, and UpdateBoundTextFields shows the variables' values after the
// legacy actions of a frame. It must outlive the player (whose display list holds the fields bound
// through it). Player thread only.
class TextFieldBindings : public RichEdit::VariableHost {
public:
    // The display objects under the binding walk stop at this depth.
    static constexpr int kMaxNesting = 256;

    // Makes the player run UpdateBoundTextFields after each frame's legacy actions.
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

    // Every bound field whose variable changed since the field last took or wrote it takes the
    // variable's value and is redrawn. The player runs it after each frame's legacy actions.
    void UpdateBoundTextFields();

private:
    void Update(SObject* object, int depth);

    CorePlayer* m_player;
    SObject* m_field = nullptr;  // until the binding it was given for has taken its path
    bool m_fieldUsesVM = false;
    bool m_updating = false;
};
