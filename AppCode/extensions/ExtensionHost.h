// What the extension handlers ask of the application object. The application implements it and
// hands itself to the handler factories; the handlers never include the application.
#pragma once

class IExtensionHost {
 public:
  virtual ~IExtensionHost() = default;
  // Drops the camera requests still waiting for a device (the meeting connection went away).
  virtual void stopLocalMedia() = 0;
  // The browser process's CPU (hundredths of a percent) and memory usage, 0 until reported.
  virtual void getBrowserProcessParams(int& cpu, int& memory) const = 0;
  virtual void resetBrowserProcessParams() = 0;
};
