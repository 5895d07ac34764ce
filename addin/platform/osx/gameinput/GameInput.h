#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Game controllers for script: the platform's source reports devices with their elements (a usage
// page and usage each, in the terms of the USB HID usage tables) and element values; the service
// turns elements into named controls with normalised values, announces added and removed devices
// once per frame and hands on value changes and samples then. Player thread only: the source is
// pumped from the frame step.
namespace gameinput {

constexpr uint32_t kGenericDesktopPage = 1;
constexpr uint32_t kGameControlsPage = 5;
constexpr uint32_t kButtonPage = 9;
constexpr uint32_t kHatSwitchUsage = 0x39;
constexpr int32_t kMaxBufferSize = 32000;

struct Element {
    uint32_t usagePage = 0;
    uint32_t usage = 0;
    int32_t logicalMin = 0;
    int32_t logicalMax = 0;
    uint32_t cookie = 0;
};

struct DeviceDescription {
    bool hasProduct = false;
    std::u16string product;
    int32_t vendorId = 0;
    int32_t productId = 0;
    std::vector<Element> elements;
};

// The control type of an element's usage: 1-9 axes, 10-15 switches and buttons, 0 none.
int ControlType(uint32_t usagePage, uint32_t usage);
// Low bytes of the units; controls below 0x20 become spaces, above 0x7E '?', '/' becomes '-'.
std::string PrintableName(const std::u16string& text);

class Device;

class Control {
public:
    Control(Device* device, const Element& element, uint32_t usagePage, uint32_t usage, int typeIndex);

    // An element value as script sees it (normalised to the control's range).
    double Normalize(int64_t value) const;
    void Receive(int64_t raw) {
        pending = true;
        newValue = Normalize(raw);
    }
    void SetIndex(int position);

    Device* device;
    Element element;
    uint32_t usagePage;
    uint32_t usage;
    int type;
    int typeIndex;
    int index = 0;
    std::string id;
    double value = 0;
    double newValue = 0;
    double minValue = 0;
    double maxValue = 1;
    bool pending = false;
    bool queueRunning = false;
    // The glue's script object, or null.
    void* scriptObject = nullptr;
};

class Source;

class Device {
public:
    Device(uint64_t handle, const DeviceDescription& description, uint32_t serial);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    Control* ControlAt(int index) const;
    int NumControls() const { return static_cast<int>(m_controls.size()); }
    // The controls reading the element of a cookie (a hat switch has four).
    std::vector<Control*> ControlsOfCookie(uint32_t cookie) const;

    // False when disabled or a name matches no control (the list is then empty).
    bool StartCaching(int32_t sampleCount, const std::vector<std::string>& names);
    void StopCaching();
    int32_t GetSampleInterval() const { return m_sampleInterval; }
    void SetSampleInterval(int32_t interval) { m_sampleInterval = interval < 0 ? 0 : interval; }
    bool caching() const { return !m_caching.empty(); }
    // One row of the cached controls' newest values; a full buffer drops its oldest row.
    void TakeSample();
    // Rows cached (at most the capacity), row after row; the buffer is emptied.
    int32_t TakeCachedSamples(std::vector<double>* values);
    int columns() const { return static_cast<int>(m_caching.size()); }

    bool IsEnabled() const { return m_enabled; }
    // Nothing unless announced; starts or stops each control's value queue at the source.
    void SetEnabled(bool enabled, Source* source);
    // The controls whose value changed since the last poll, values taken over.
    std::vector<Control*> Poll();
    // Interval sampling: the samples due by `nowMs`, one per elapsed period of the timer that
    // caching started with (the interval then, kept until caching starts again).
    void SampleOnTime(int64_t nowMs);

    uint64_t handle() const { return m_handle; }
    const std::string& id() const { return m_id; }
    const std::string& name() const { return m_name; }
    bool announced = false;
    // The glue's script object, or null.
    void* scriptObject = nullptr;

private:
    void Insert(std::unique_ptr<Control> control);

    uint64_t m_handle;
    std::string m_id;
    std::string m_name;
    std::vector<std::unique_ptr<Control>> m_controls;
    int m_typeCounters[16] = {};
    bool m_enabled = false;
    std::vector<Control*> m_caching;
    std::vector<double> m_buffer;
    int32_t m_capacity = 0;
    int32_t m_sampleCount = 0;
    int32_t m_sampleInterval = 0;
    // The sampling timer's period, 0 while none runs.
    int32_t m_timerPeriod = 0;
    int64_t m_nextSampleMs = -1;
};

// What a source tells the service, on the player's thread while it is pumped.
class SourceListener {
public:
    virtual ~SourceListener() = default;
    virtual void DeviceMatched(uint64_t handle, const DeviceDescription& description) = 0;
    virtual void DeviceRemoved(uint64_t handle) = 0;
    virtual void ValueArrived(uint64_t handle, uint32_t cookie, int64_t value) = 0;
};

// The platform's controllers.
class Source {
public:
    virtual ~Source() = default;
    // False when the platform service cannot be opened (nothing is then ever reported).
    virtual bool Open(SourceListener* listener) = 0;
    // Reports what happened since the last pump.
    virtual void Pump() = 0;
    virtual void SetQueueRunning(uint64_t handle, uint32_t cookie, bool running) = 0;
};

// What the frame step hands to script.
class Announcer {
public:
    virtual ~Announcer() = default;
    virtual void DeviceAdded(Device* device) = 0;
    // The device goes after this returns.
    virtual void DeviceRemoved(Device* device) = 0;
    virtual void ControlChanged(Control* control) = 0;
};

class Service final : public SourceListener {
public:
    explicit Service(std::unique_ptr<Source> source);
    ~Service() override;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    bool IsSupported() const { return m_supported; }
    int NumDevices() const { return static_cast<int>(m_devices.size()); }
    Device* DeviceAt(int index) const;
    // Once per frame: pumps the source, announces added and removed devices, polls the enabled ones.
    void ProcessDeviceChanges(Announcer* announcer, int64_t nowMs);
    Source* source() const { return m_source.get(); }

    // SourceListener.
    void DeviceMatched(uint64_t handle, const DeviceDescription& description) override;
    void DeviceRemoved(uint64_t handle) override;
    void ValueArrived(uint64_t handle, uint32_t cookie, int64_t value) override;

private:
    std::unique_ptr<Source> m_source;
    bool m_supported = false;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::vector<std::unique_ptr<Device>> m_pendingAdded;
    std::vector<std::unique_ptr<Device>> m_pendingRemoved;
};

}  // namespace gameinput
