// The audio device layer of the application: devices and their properties, the default input and
// output with change notifications, nominal rates, buffer sizes, input volume, permission, and
// input and output streams that call back on the device's own thread. One process-wide system
// serves everyone: the PulseAudio backend unless a test installs another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using TAudioDeviceId = uint32_t;
inline constexpr TAudioDeviceId kNoAudioDevice = 0;

// 0 for success; the other values are the backend's and appear in log lines.
using TAudioStatus = int32_t;
inline constexpr TAudioStatus kAudioOk = 0;
inline constexpr TAudioStatus kAudioErrUnsupported = -4;
inline constexpr TAudioStatus kAudioErrNoDevice = -5;
inline constexpr TAudioStatus kAudioErrServer = -6;
inline constexpr TAudioStatus kAudioErrBadFormat = -7;
inline constexpr TAudioStatus kAudioErrState = -8;
// A running input stream was ended by the user through the system's own controls.
inline constexpr TAudioStatus kAudioErrStreamKilled = -9;

enum class TAudioScope { kInput, kOutput };

enum class TAudioTransport {
  kUnknown,
  kBuiltIn,
  kUSB,
  kBluetooth,
  kBluetoothLE,
  kFireWire,
  kAirPlay,
  kDisplayPort,
  kAVB,
  kAutoAggregate,
  kAggregate,
  kHDMI,
  kPCI,
  kThunderbolt,
  kVirtual,
};

enum class TAudioPermission { kNotDetermined = 0, kRestricted = 1, kDenied = 2, kAuthorized = 3 };

enum class TAudioVolumeControl { kNone, kReadOnly, kSettable };

// Linear PCM, packed and interleaved.
struct TAudioStreamFormat {
  double sampleRate = 0;
  unsigned channels = 0;
  unsigned bitsPerChannel = 0;
  bool isFloat = false;

  unsigned bytesPerFrame() const { return channels * bitsPerChannel / 8; }
  bool operator==(const TAudioStreamFormat&) const = default;
};

// A device as the system lists it. An empty optional is a property whose read failed or that the
// device lacks.
struct TAudioDeviceInfo {
  TAudioDeviceId id = kNoAudioDevice;
  std::optional<std::string> uid;
  std::optional<std::string> name;
  // The name of the current data source (headphones or speakers of a built-in output).
  std::optional<std::string> dataSourceName;
  std::optional<TAudioTransport> transport;
  std::optional<std::string> modelUid;
  // Output streams and input channels; empty when the query failed.
  std::optional<unsigned> outputStreams = 0u;
  std::optional<unsigned> inputChannels = 0u;
  // For aggregate devices: whether the composition marks it private; empty when unreadable.
  std::optional<bool> privateAggregate = false;
};

// An output stream: it asks its callback for frames in the format it was given.
class IAudioOutputStream {
 public:
  // Fills `frames` frames at `out`, on the device's thread; a non-zero status is logged by the
  // backend and the frames play as silence.
  using TRender = std::function<TAudioStatus(std::byte* out, size_t frames)>;

  virtual ~IAudioOutputStream() = default;
  virtual TAudioStatus deviceFormat(TAudioStreamFormat& format) = 0;
  // The format the stream is fed; the device converts it to its own.
  virtual TAudioStatus setFormat(const TAudioStreamFormat& format) = 0;
  virtual TAudioStatus setRenderCallback(TRender render) = 0;
  virtual TAudioStatus start() = 0;
  // Once it returns, the callback runs no more.
  virtual void stop() = 0;
};

// An input stream: it hands its callback what the device captured, in the format it was given.
class IAudioInputStream {
 public:
  // `frames` frames at `data` (none when `status` is not 0), on the device's thread. A stream
  // that the system ends while it runs reports kAudioErrStreamKilled (the user ended it) or
  // kAudioErrServer once and delivers nothing more.
  using TCapture = std::function<void(TAudioStatus status, const std::byte* data, size_t frames)>;

  virtual ~IAudioInputStream() = default;
  virtual TAudioStatus deviceFormat(TAudioStreamFormat& format) = 0;
  virtual TAudioStatus setFormat(const TAudioStreamFormat& format) = 0;
  virtual TAudioStatus setCaptureCallback(TCapture capture) = 0;
  virtual TAudioStatus start() = 0;
  // Once it returns, the callback runs no more.
  virtual void stop() = 0;
};

class IAudioDeviceSystem {
 public:
  // Called on the system's notification thread, never under a lock of the system.
  using TListener = std::function<void()>;

  // The process's system: the one a test installed, else the PulseAudio backend (created at the
  // first call).
  static std::shared_ptr<IAudioDeviceSystem> get();
  // Tests put their own in place; an empty pointer brings the default back.
  static void install(std::shared_ptr<IAudioDeviceSystem> system);

  virtual ~IAudioDeviceSystem() = default;
  virtual TAudioStatus listDevices(std::vector<TAudioDeviceInfo>& devices) = 0;
  virtual TAudioStatus defaultDevice(TAudioScope scope, TAudioDeviceId& device) = 0;
  virtual TAudioStatus setDefaultDevice(TAudioScope scope, TAudioDeviceId device) = 0;
  // Called whenever the default device of the scope changes; the id removes it.
  virtual uint64_t addDefaultDeviceListener(TAudioScope scope, TListener listener) = 0;
  virtual void removeDefaultDeviceListener(uint64_t id) = 0;
  // Called whenever a device appears or goes; removeDefaultDeviceListener removes it too. A system
  // that cannot tell answers 0 and never calls it.
  virtual uint64_t addDeviceListListener(TListener /*listener*/) { return 0; }
  virtual TAudioPermission inputPermission() = 0;
  virtual TAudioStatus availableNominalRates(TAudioDeviceId device, std::vector<double>& rates) = 0;
  virtual TAudioStatus setNominalRate(TAudioDeviceId device, double rate) = 0;
  // Frames per capture callback.
  virtual TAudioStatus bufferFrameSize(TAudioDeviceId device, unsigned& frames) = 0;
  virtual TAudioVolumeControl inputVolumeControl(TAudioDeviceId device) = 0;
  // 0.0 to 1.0.
  virtual TAudioStatus setInputVolume(TAudioDeviceId device, float scalar) = 0;
  virtual TAudioStatus openOutput(TAudioDeviceId device, std::unique_ptr<IAudioOutputStream>& stream) = 0;
  virtual TAudioStatus openInput(TAudioDeviceId device, std::unique_ptr<IAudioInputStream>& stream) = 0;
  // What the default output device plays, less this process's own streams, as an input stream in
  // that device's format. The stream stays with the device that was the default when it was opened.
  virtual TAudioStatus openSystemAudioInput(std::unique_ptr<IAudioInputStream>& stream) = 0;
};
