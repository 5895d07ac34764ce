// The walks over a small palette face's view tree: every button in subview order, depth first,
// a button before what lies inside it.
#pragma once

#include "appkit/NSButton.h"

#include <functional>
#include <string>
#include <vector>

std::vector<NSButton*> collectButtonsInView(NSView* view);
// The same walk, appending to `into`.
void collectButtonsInView(NSView* view, std::vector<NSButton*>& into);

// Every button off; "stop" red, the others resting grey (with `keepResume`, "resume" keeps its
// background).
void resetButtonsInView(NSView* view, bool keepResume);

struct TSpecialButton {
  const char* identifier;
  const char* label;
  const char* help;
};
// A button's role, texts (a known identifier's, else its title or "Button") and no key equivalent.
void setupButtonAccessibility(NSButton* button, const std::vector<TSpecialButton>& known);
// The face's group role and texts, then every button's as above.
void setupFaceAccessibility(NSView* view, const std::string& label, const std::string& help,
                            const std::vector<TSpecialButton>& known);

// Each button leads to the next, the last to the first; the first becomes first responder.
void setupTabNavigation(NSView* view);
