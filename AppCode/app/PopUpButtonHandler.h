// The target of the file-open sheet's "Format:" pop-up: the page's file types or any file.
#pragma once

#include "mac/NSOpenPanel.h"

#include <memory>
#include <string>
#include <vector>

class PopUpButtonHandler {
 public:
  PopUpButtonHandler(const std::shared_ptr<NSOpenPanel>& panel, std::vector<std::string> extensions)
      : openPanel(panel), allExtensions(std::move(extensions)) {}
  // Index 0: the page's types; any other: every file.
  void selectFormat(const NSPopUpButton& sender);

  std::weak_ptr<NSOpenPanel> openPanel;
  std::vector<std::string> allExtensions;
};

// The handler of the sheet that is up.
extern std::shared_ptr<PopUpButtonHandler> g_popUpButtonHandler;
