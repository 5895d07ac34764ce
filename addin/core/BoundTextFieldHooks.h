#pragma once

#include <string>

class RichEdit;

// What the legacy engine's variable stores and removals ask of the text fields bound to
// variables, by the variable's full path ("_level0/clip:name") or a bare name. The display list's
// binding table installs itself on its player (CorePlayer::boundTextFields). Player thread only.
class BoundTextFieldHooks {
public:
    virtual ~BoundTextFieldHooks() = default;
    virtual bool AnyBound() const = 0;
    // The field last bound under the path (ignoring case unless asked), or null.
    virtual RichEdit* FindBound(const std::string& path, bool caseSensitive) = 0;
    // The fields bound under the path take their variable's value at the next update; false when
    // none is bound there.
    virtual bool MarkForRefresh(const std::string& path) = 0;
    // The variable went: the fields bound under the path show the empty text.
    virtual void ShowEmpty(const std::string& path) = 0;
};
