// The remote controller's input and the system's sound, which the engine hands to parts of their
// own: the application installs their factories, and an engine without them ignores remote input
// and shares no sound.
#pragma once

#include <functional>
#include <memory>

class CScreenCamera;

class IScreenRemoteControl {
 public:
  // Action types of the remote controller.
  enum TAction : int {
    kLeftDown = 0,
    kLeftUp = 1,
    kMove = 2,
    kRightDown = 3,
    kRightUp = 4,
    kCentreDown = 5,
    kCentreUp = 6,
    kKeyDown = 7,
    kKeyUp = 8,
  };
  virtual ~IScreenRemoteControl() = default;
  // Pointer actions as fractions of the shared display; caller's thread.
  virtual void mouseEvent(double x, double y, TAction action) = 0;
  virtual void keyEvent(int keyCode, TAction action) = 0;
  // Ends playing input; returns once the controller's own thread has ended.
  virtual void stop() = 0;

  using Factory = std::function<std::unique_ptr<IScreenRemoteControl>(CScreenCamera& engine)>;
  static void setFactory(Factory factory);
  static std::unique_ptr<IScreenRemoteControl> create(CScreenCamera& engine);
};

class IScreenAudioCapture {
 public:
  virtual ~IScreenAudioCapture() = default;
  // Starts capturing the system's sound (on start of the share).
  virtual void start() = 0;
  // Stops capturing; returns once no more sound is delivered.
  virtual void stop() = 0;

  using Factory = std::function<std::unique_ptr<IScreenAudioCapture>(CScreenCamera& engine)>;
  static void setFactory(Factory factory);
  static std::unique_ptr<IScreenAudioCapture> create(CScreenCamera& engine);
};
