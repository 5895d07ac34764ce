// What the toast handler knows of toasts: the icon types the page names, the names of the
// clicked parts, the receiver of toast events and a toast window the handler can own.
#pragma once

#include "extensions/ExtensionTypes.h"

#include <string>

enum TToastIcon : int { kToastInfo = 0, kToastError = 1, kToastHelp = 2, kToastSuccess = 3, kToastWarning = 4 };

// Exact names; any other name is kToastInfo.
TToastIcon toastIconFromName(const std::string& name);
// "Button1", "Button2", "Message", "CloseButton"; "Unknown" for any other value.
const char* clickSourceName(TClickSource source);

class IToastEventConsumer {
 public:
  virtual ~IToastEventConsumer() = default;
  virtual void toastClicked(unsigned id, TClickSource source) = 0;
  virtual void toastTimedOut(unsigned id) = 0;
};

class IToastWindow {
 public:
  static constexpr int kShown = 2;
  static constexpr int kDestroyed = 3;

  virtual ~IToastWindow() = default;
  virtual int state() const = 0;
  virtual void close() = 0;
};
