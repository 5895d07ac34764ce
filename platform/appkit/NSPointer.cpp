#include "appkit/NSPointer.h"

#include <algorithm>

namespace {
bool contains(const NSRect& r, NSPoint p) { return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height; }

// `point` in the coordinates of the view's superview.
NSView* hit(NSView* view, NSPoint point) {
  if (view->isHidden() || !contains(view->frame(), point)) return nullptr;
  const NSPoint inner{point.x - view->frame().x, point.y - view->frame().y};
  const auto& children = view->subviews();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (NSView* found = hit(*it, inner)) return found;
  }
  return view->acceptsHits() ? view : nullptr;
}

bool findIn(const NSView* root, const NSView* target) {
  if (root == target) return true;
  return std::any_of(root->subviews().begin(), root->subviews().end(), [&](NSView* c) { return findIn(c, target); });
}

void entered(NSView* view) {
  view->mouseEntered();
  for (NSTrackingOwner* owner : std::vector<NSTrackingOwner*>(view->trackingAreas())) owner->mouseEntered();
}

void exited(NSView* view) {
  view->mouseExited();
  for (NSTrackingOwner* owner : std::vector<NSTrackingOwner*>(view->trackingAreas())) owner->mouseExited();
}
}  // namespace

NSView* NSPointer::hitTest(NSPoint point) const {
  NSView* content = window_.contentView();
  if (content == nullptr) return nullptr;
  // The content view fills the window.
  const NSRect f = content->frame();
  return hit(content, NSPoint{point.x + f.x, point.y + f.y});
}

std::vector<NSView*> NSPointer::chainAt(NSPoint point) const {
  std::vector<NSView*> chain;
  for (NSView* v = hitTest(point); v != nullptr; v = v->superview()) {
    chain.insert(chain.begin(), v);
    if (v == window_.contentView()) break;
  }
  return chain;
}

bool NSPointer::inTree(const NSView* view) const {
  const NSView* content = window_.contentView();
  return content != nullptr && findIn(content, view);
}

void NSPointer::update(const std::vector<NSView*>& now) {
  // Views that went away meanwhile hear nothing.
  std::erase_if(hovered_, [this](NSView* v) { return !inTree(v); });
  const std::vector<NSView*> before = hovered_;
  hovered_ = now;
  for (auto it = before.rbegin(); it != before.rend(); ++it) {
    if (std::find(now.begin(), now.end(), *it) == now.end() && inTree(*it)) exited(*it);
  }
  for (NSView* v : now) {
    if (std::find(before.begin(), before.end(), v) == before.end() && inTree(v)) entered(v);
  }
}

void NSPointer::moveTo(NSPoint point) { update(chainAt(point)); }

void NSPointer::leave() { update({}); }

void NSPointer::click(NSPoint point) {
  moveTo(point);
  if (NSView* target = hitTest(point)) target->mouseDown();
}
