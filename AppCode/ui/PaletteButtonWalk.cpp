#include "ui/PaletteButtonWalk.h"

#include "ui/MacImageButton.h"
#include "ui/PaletteColors.h"

namespace {
void collect(NSView* view, std::vector<NSButton*>& into) {
  for (NSView* child : view->subviews()) {
    if (auto* button = dynamic_cast<NSButton*>(child)) into.push_back(button);
    collect(child, into);
  }
}
}  // namespace

std::vector<NSButton*> collectButtonsInView(NSView* view) {
  std::vector<NSButton*> buttons;
  collectButtonsInView(view, buttons);
  return buttons;
}

void collectButtonsInView(NSView* view, std::vector<NSButton*>& into) {
  if (view != nullptr) collect(view, into);
}

void resetButtonsInView(NSView* view, bool keepResume) {
  for (NSButton* button : collectButtonsInView(view)) {
    button->setState(NSControlStateValueOff);
    const std::string id = button->identifier();
    if (id == "stop") {
      if (auto* image = dynamic_cast<MacImageButton*>(button)) {
        image->ensureStopButtonRedBackground();
      } else {
        button->setLayerBackgroundColor(palette_colors::kStopRed);
      }
    } else if (!(keepResume && id == "resume")) {
      button->setLayerBackgroundColor(palette_colors::kRestingGrey);
    }
  }
}

void setupFaceAccessibility(NSView* view, const std::string& label, const std::string& help,
                            const std::vector<TSpecialButton>& known) {
  if (view == nullptr) return;
  view->accessibilityRole = "group";
  view->accessibilityLabel = label;
  view->accessibilityHelp = help;
  for (NSButton* button : collectButtonsInView(view)) setupButtonAccessibility(button, known);
}

void setupButtonAccessibility(NSButton* button, const std::vector<TSpecialButton>& known) {
  if (button == nullptr) return;
  button->accessibilityRole = "button";
  button->keyEquivalent.clear();
  button->accessibilityLabel = button->title.empty() ? "Button" : button->title;
  button->accessibilityHelp = "Velnor Quenth control button";
  for (const auto& special : known) {
    if (button->identifier() == special.identifier) {
      button->accessibilityLabel = special.label;
      button->accessibilityHelp = special.help;
    }
  }
}

void setupTabNavigation(NSView* view) {
  if (view == nullptr) return;
  const auto buttons = collectButtonsInView(view);
  for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->nextKeyView = buttons[(i + 1) % buttons.size()];
  NSWindow* window = view->window();
  if (window == nullptr) return;
  if (!buttons.empty()) window->makeFirstResponder(buttons.front());
  window->setAutorecalculatesKeyViewLoop(true);
}
