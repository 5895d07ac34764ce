// The accessibility tree of the desktop: applications, their windows, sheets, drawers, menu bars
// and menus as elements with named attributes ("AXWindows", "AXTitle", "AXPosition", ...).
#pragma once

#include "desktop/DesktopTypes.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace desktop {

// One element of the tree. Two handles may stand for the same element: compare with
// sameElement, never by pointer.
class AxElement {
 public:
  virtual ~AxElement() = default;
  virtual bool isEqual(const AxElement& other) const = 0;
};

using AxRef = std::shared_ptr<const AxElement>;
using AxList = std::vector<AxRef>;
// An attribute's value: a flag, a UTF-8 text, a position, a size, an element or a list of them.
using AxValue = std::variant<bool, std::string, Point, Size, AxRef, AxList>;

// Both present and the same element.
inline bool sameElement(const AxRef& a, const AxRef& b) { return a && b && a->isEqual(*b); }

// The attribute and role names the tree uses.
namespace ax {
inline constexpr const char* kWindows = "AXWindows";
inline constexpr const char* kTitle = "AXTitle";
inline constexpr const char* kRole = "AXRole";
inline constexpr const char* kPosition = "AXPosition";
inline constexpr const char* kSize = "AXSize";
inline constexpr const char* kMinimized = "AXMinimized";
inline constexpr const char* kMain = "AXMain";
inline constexpr const char* kHidden = "AXHidden";
inline constexpr const char* kChildren = "AXChildren";
inline constexpr const char* kVisibleChildren = "AXVisibleChildren";
inline constexpr const char* kSelectedChildren = "AXSelectedChildren";
inline constexpr const char* kSelected = "AXSelected";
inline constexpr const char* kMenuBar = "AXMenuBar";
inline constexpr const char* kParent = "AXParent";
inline constexpr const char* kWindow = "AXWindow";

inline constexpr const char* kRoleApplication = "AXApplication";
inline constexpr const char* kRoleWindow = "AXWindow";
inline constexpr const char* kRoleSheet = "AXSheet";
inline constexpr const char* kRoleDrawer = "AXDrawer";
inline constexpr const char* kRoleMenuBar = "AXMenuBar";
inline constexpr const char* kRoleMenuBarItem = "AXMenuBarItem";
inline constexpr const char* kRoleMenu = "AXMenu";
inline constexpr const char* kRoleMenuItem = "AXMenuItem";
inline constexpr const char* kRoleDockItem = "AXDockItem";
}  // namespace ax

}  // namespace desktop
