#include "ui/UiServices.h"

#include <mutex>

std::shared_ptr<PaletteWindowController> paletteWindowController;
std::shared_ptr<UpdateWindowDialog> windowDialog;
std::shared_ptr<UpdateWindowDialog> expandWindowDialog;

namespace {
std::mutex g_mutex;
TUiFactories g_factories;
TUiFactories factories() {
  std::lock_guard lock(g_mutex);
  return g_factories;
}
}  // namespace

void setUiFactories(TUiFactories f) {
  std::lock_guard lock(g_mutex);
  g_factories = std::move(f);
}

TMicMode stringToMicMode(const std::string& text) {
  static const std::pair<const char*, TMicMode> kModes[] = {
      {"micDisabled", micDisabled}, {"micEnabled", micEnabled},   {"micMuted", micMuted},
      {"micConnected", micConnected}, {"phone", phone},           {"phoneMuted", phoneMuted},
      {"phoneConnected", phoneConnected}, {"phoneDisabled", phoneDisabled}};
  for (const auto& [name, mode] : kModes) {
    if (text == name) return mode;
  }
  return micEnabled;
}

std::shared_ptr<PaletteWindowController> PaletteWindowController::initWithWindowNibName(const std::string& nib) {
  auto f = factories().palette;
  return f ? f(nib) : nullptr;
}

std::unique_ptr<MacToastManager> MacToastManager::create() {
  auto f = factories().toastManager;
  return f ? f() : nullptr;
}

std::shared_ptr<UpdateWindowDialog> UpdateWindowDialog::initWithWindowNibName(const std::string& nib) {
  auto f = factories().updateDialog;
  return f ? f(nib) : nullptr;
}

std::shared_ptr<NoUpdateAvailableController> NoUpdateAvailableController::initWithWindowNibName(const std::string& nib) {
  auto f = factories().noUpdate;
  return f ? f(nib) : nullptr;
}
