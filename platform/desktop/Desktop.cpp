#include "desktop/Desktop.h"

#include "desktop/EmptyDesktop.h"
#include "desktop/X11Desktop.h"

#include <cstdlib>
#include <mutex>

namespace desktop {
namespace {

std::mutex overrideMutex;
std::shared_ptr<IDesktop> overridden;

template <typename T>
std::optional<T> typed(IDesktop& desktop, const AxRef& element, std::string_view name) {
  if (!element) return std::nullopt;
  auto value = desktop.copyAttribute(element, name);
  if (!value) return std::nullopt;
  if (const T* held = std::get_if<T>(&*value)) return *held;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<IDesktop> IDesktop::system() {
  {
    std::lock_guard lock(overrideMutex);
    if (overridden) return overridden;
  }
  // Made once: the session's display does not change while the process runs.
  static const std::shared_ptr<IDesktop> session = [] {
    std::shared_ptr<IDesktop> made = CX11Desktop::open(nullptr);
    return made ? made : std::make_shared<CEmptyDesktop>();
  }();
  return session;
}

void IDesktop::setSystemForTests(std::shared_ptr<IDesktop> desktop) {
  std::lock_guard lock(overrideMutex);
  overridden = std::move(desktop);
}

std::optional<bool> axBool(IDesktop& desktop, const AxRef& element, std::string_view name) {
  return typed<bool>(desktop, element, name);
}
std::optional<std::string> axString(IDesktop& desktop, const AxRef& element, std::string_view name) {
  return typed<std::string>(desktop, element, name);
}
std::optional<Point> axPoint(IDesktop& desktop, const AxRef& element, std::string_view name) {
  return typed<Point>(desktop, element, name);
}
std::optional<Size> axSize(IDesktop& desktop, const AxRef& element, std::string_view name) {
  return typed<Size>(desktop, element, name);
}
AxRef axElement(IDesktop& desktop, const AxRef& element, std::string_view name) {
  return typed<AxRef>(desktop, element, name).value_or(nullptr);
}
std::optional<AxList> axList(IDesktop& desktop, const AxRef& element, std::string_view name) {
  return typed<AxList>(desktop, element, name);
}

}  // namespace desktop
