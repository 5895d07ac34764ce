#include "audiodevices/PulseAudioDeviceSystem.h"

#include "audiodevices/PulseAudioStreams.h"
#include "audiodevices/PulseConnection.h"
#include "audiodevices/PulseSystemAudioStream.h"

#include <pthread.h>

#include <cstring>
#include <vector>

namespace {
// Sinks and sources have index spaces of their own; device ids keep them apart.
constexpr TAudioDeviceId kSinkIdBase = 1;
constexpr TAudioDeviceId kSourceIdBase = 0x40000000;
constexpr const char* kNotifierThreadName = "audioNotify";

TAudioDeviceId sinkId(uint32_t index) { return kSinkIdBase + index; }
TAudioDeviceId sourceId(uint32_t index) { return kSourceIdBase + index; }
bool isSource(TAudioDeviceId id) { return id >= kSourceIdBase; }
bool isSink(TAudioDeviceId id) { return id >= kSinkIdBase && id < kSourceIdBase; }

std::string property(const pa_proplist* list, const char* key) {
  const char* value = pa_proplist_gets(list, key);
  return value != nullptr ? value : "";
}

TAudioTransport transportOf(const pa_proplist* list, bool hardware) {
  const std::string bus = property(list, PA_PROP_DEVICE_BUS);
  if (bus == "usb") return TAudioTransport::kUSB;
  if (bus == "bluetooth") return TAudioTransport::kBluetooth;
  if (bus == "pci") return TAudioTransport::kPCI;
  if (bus == "firewire") return TAudioTransport::kFireWire;
  return hardware ? TAudioTransport::kUnknown : TAudioTransport::kVirtual;
}

std::optional<std::string> modelOf(const pa_proplist* list) {
  const std::string vendor = property(list, PA_PROP_DEVICE_VENDOR_ID);
  const std::string product = property(list, PA_PROP_DEVICE_PRODUCT_ID);
  if (vendor.empty() || product.empty()) return std::nullopt;
  return property(list, PA_PROP_DEVICE_PRODUCT_NAME) + ":" + vendor + ":" + product;
}

TAudioStreamFormat formatOf(const pa_sample_spec& sampleFormat) {
  TAudioStreamFormat format;
  format.sampleRate = sampleFormat.rate;
  format.channels = sampleFormat.channels;
  format.bitsPerChannel = static_cast<unsigned>(pa_sample_size(&sampleFormat) * 8);
  format.isFloat = sampleFormat.format == PA_SAMPLE_FLOAT32LE || sampleFormat.format == PA_SAMPLE_FLOAT32BE;
  return format;
}

struct TListCollector {
  CPulseConnection* connection;
  std::vector<TAudioDeviceInfo>* devices;
};

struct TNameCollector {
  CPulseConnection* connection;
  std::string sink;
  std::string source;
};

struct TDetailsCollector {
  CPulseConnection* connection;
  bool found = false;
  std::string name;
  TAudioStreamFormat format;
};

struct TIndexCollector {
  CPulseConnection* connection;
  bool found = false;
  uint32_t index = 0;
};

struct TMonitorCollector {
  CPulseConnection* connection;
  bool found = false;
  std::string monitor;
  TAudioStreamFormat format;
  uint32_t sinkIndex = PA_INVALID_INDEX;
};

struct TSuccess {
  CPulseConnection* connection;
  bool ok = false;
};

bool isMonitor(const pa_sink_info*) { return false; }
bool isMonitor(const pa_source_info* info) { return info->monitor_of_sink != PA_INVALID_INDEX; }

// Info callbacks of one device: the last call (eol set) ends the wait.
template <typename Info>
void onIndex(pa_context*, const Info* info, int eol, void* user) {
  auto* f = static_cast<TIndexCollector*>(user);
  if (eol == 0 && info != nullptr) {
    f->found = true;
    f->index = info->index;
  } else if (eol != 0) {
    f->connection->signal();
  }
}

template <typename Info>
void onDetails(pa_context*, const Info* info, int eol, void* user) {
  auto* f = static_cast<TDetailsCollector*>(user);
  if (eol == 0 && info != nullptr && !isMonitor(info)) {
    f->found = true;
    f->name = info->name;
    f->format = formatOf(info->sample_spec);
  } else if (eol != 0) {
    f->connection->signal();
  }
}

void onSuccess(pa_context*, int success, void* user) {
  auto* result = static_cast<TSuccess*>(user);
  result->ok = success != 0;
  result->connection->signal();
}
}  // namespace

CPulseAudioDeviceSystem::CPulseAudioDeviceSystem() : notifier_([this] { notifierLoop(); }) {}

CPulseAudioDeviceSystem::~CPulseAudioDeviceSystem() {
  {
    std::lock_guard lock(listenerMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  notifier_.join();
  std::lock_guard lock(connectionMutex_);
  // Streams may keep the connection: it must not call back into this object any more.
  if (connection_) connection_->setEventHandler({});
  connection_.reset();
}

std::shared_ptr<CPulseConnection> CPulseAudioDeviceSystem::connection() {
  std::lock_guard lock(connectionMutex_);
  if (connection_ && connection_->ready() &&
      PA_CONTEXT_IS_GOOD(pa_context_get_state(connection_->context()))) {
    return connection_;
  }
  auto fresh = std::make_shared<CPulseConnection>();
  if (!fresh->ready()) return nullptr;
  fresh->setEventHandler([this](pa_subscription_event_type_t type, uint32_t) {
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SERVER && facility != PA_SUBSCRIPTION_EVENT_SINK &&
        facility != PA_SUBSCRIPTION_EVENT_SOURCE) {
      return;
    }
    // The loop's thread must not wait for the server: the notifier asks.
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const bool listChange = facility != PA_SUBSCRIPTION_EVENT_SERVER &&
                            (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE);
    {
      std::lock_guard listeners(listenerMutex_);
      checkDefaults_ = true;
      listChanged_ = listChanged_ || listChange;
    }
    wake_.notify_all();
  });
  connection_ = fresh;
  return connection_;
}

TAudioStatus CPulseAudioDeviceSystem::listDevices(std::vector<TAudioDeviceInfo>& devices) {
  devices.clear();
  auto pulse = connection();
  if (!pulse) return kAudioErrServer;
  TListCollector collector{pulse.get(), &devices};
  const bool sinks = pulse->run([&] {
    return pa_context_get_sink_info_list(
        pulse->context(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
          auto* c = static_cast<TListCollector*>(user);
          if (eol != 0 || info == nullptr) {
            c->connection->signal();
            return;
          }
          TAudioDeviceInfo device;
          device.id = sinkId(info->index);
          device.uid = info->name;
          device.name = info->description != nullptr ? info->description : info->name;
          if (info->active_port != nullptr && info->active_port->description != nullptr) {
            device.dataSourceName = info->active_port->description;
          }
          device.transport = transportOf(info->proplist, (info->flags & PA_SINK_HARDWARE) != 0);
          device.modelUid = modelOf(info->proplist);
          device.outputStreams = 1u;
          device.inputChannels = 0u;
          c->devices->push_back(std::move(device));
        },
        &collector);
  });
  const bool sources = sinks && pulse->run([&] {
    return pa_context_get_source_info_list(
        pulse->context(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
          auto* c = static_cast<TListCollector*>(user);
          if (eol != 0 || info == nullptr) {
            c->connection->signal();
            return;
          }
          // A monitor plays back what a sink plays: not a microphone.
          if (info->monitor_of_sink != PA_INVALID_INDEX) return;
          TAudioDeviceInfo device;
          device.id = sourceId(info->index);
          device.uid = info->name;
          device.name = info->description != nullptr ? info->description : info->name;
          device.transport = transportOf(info->proplist, (info->flags & PA_SOURCE_HARDWARE) != 0);
          device.modelUid = modelOf(info->proplist);
          device.outputStreams = 0u;
          device.inputChannels = info->channel_map.channels;
          c->devices->push_back(std::move(device));
        },
        &collector);
  });
  if (!sources) {
    devices.clear();
    return kAudioErrServer;
  }
  return kAudioOk;
}

bool CPulseAudioDeviceSystem::defaultNames(std::string& sink, std::string& source) {
  auto pulse = connection();
  if (!pulse) return false;
  TNameCollector names{pulse.get(), {}, {}};
  const bool ok = pulse->run([&] {
    return pa_context_get_server_info(
        pulse->context(),
        [](pa_context*, const pa_server_info* info, void* user) {
          auto* n = static_cast<TNameCollector*>(user);
          if (info != nullptr) {
            n->sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
            n->source = info->default_source_name != nullptr ? info->default_source_name : "";
          }
          n->connection->signal();
        },
        &names);
  });
  sink = names.sink;
  source = names.source;
  return ok;
}

TAudioStatus CPulseAudioDeviceSystem::defaultDevice(TAudioScope scope, TAudioDeviceId& device) {
  device = kNoAudioDevice;
  std::string sink;
  std::string source;
  if (!defaultNames(sink, source)) return kAudioErrServer;
  auto pulse = connection();
  if (!pulse) return kAudioErrServer;
  const std::string& name = scope == TAudioScope::kOutput ? sink : source;
  if (name.empty()) return kAudioErrNoDevice;
  TIndexCollector found{pulse.get(), false, 0};
  pulse->run([&] {
    return scope == TAudioScope::kOutput
               ? pa_context_get_sink_info_by_name(pulse->context(), name.c_str(), &onIndex<pa_sink_info>, &found)
               : pa_context_get_source_info_by_name(pulse->context(), name.c_str(), &onIndex<pa_source_info>, &found);
  });
  if (!found.found) return kAudioErrNoDevice;
  device = scope == TAudioScope::kOutput ? sinkId(found.index) : sourceId(found.index);
  return kAudioOk;
}

bool CPulseAudioDeviceSystem::details(TAudioDeviceId device, TDeviceDetails& out) {
  auto pulse = connection();
  if (!pulse || (!isSink(device) && !isSource(device))) return false;
  TDetailsCollector found{pulse.get(), false, {}, {}};
  pulse->run([&] {
    return isSink(device) ? pa_context_get_sink_info_by_index(pulse->context(), device - kSinkIdBase,
                                                              &onDetails<pa_sink_info>, &found)
                          : pa_context_get_source_info_by_index(pulse->context(), device - kSourceIdBase,
                                                                &onDetails<pa_source_info>, &found);
  });
  if (!found.found) return false;
  out.name = found.name;
  out.format = found.format;
  return true;
}

TAudioStatus CPulseAudioDeviceSystem::setDefaultDevice(TAudioScope scope, TAudioDeviceId device) {
  TDeviceDetails target;
  if ((scope == TAudioScope::kOutput) != isSink(device) || !details(device, target)) return kAudioErrNoDevice;
  auto pulse = connection();
  if (!pulse) return kAudioErrServer;
  TSuccess result{pulse.get(), false};
  pulse->run([&] {
    return scope == TAudioScope::kOutput
               ? pa_context_set_default_sink(pulse->context(), target.name.c_str(), onSuccess, &result)
               : pa_context_set_default_source(pulse->context(), target.name.c_str(), onSuccess, &result);
  });
  return result.ok ? kAudioOk : kAudioErrServer;
}

uint64_t CPulseAudioDeviceSystem::addDefaultDeviceListener(TAudioScope scope, TListener listener) {
  // Connecting subscribes to the events the listeners follow; the defaults of now are what a
  // later change is measured against.
  std::string sink;
  std::string source;
  const bool read = defaultNames(sink, source);
  std::lock_guard lock(listenerMutex_);
  if (read && !knownDefaults_) {
    knownDefaults_ = true;
    defaultSink_ = sink;
    defaultSource_ = source;
  }
  const uint64_t id = nextListener_++;
  listeners_.emplace(id, std::make_pair(scope, std::move(listener)));
  checkDefaults_ = true;
  wake_.notify_all();
  return id;
}

void CPulseAudioDeviceSystem::removeDefaultDeviceListener(uint64_t id) {
  std::lock_guard lock(listenerMutex_);
  listeners_.erase(id);
  listListeners_.erase(id);
}

uint64_t CPulseAudioDeviceSystem::addDeviceListListener(TListener listener) {
  // Connecting subscribes to the sink and source events.
  (void)connection();
  std::lock_guard lock(listenerMutex_);
  const uint64_t id = nextListener_++;
  listListeners_.emplace(id, std::move(listener));
  return id;
}

void CPulseAudioDeviceSystem::notifierLoop() {
  pthread_setname_np(pthread_self(), kNotifierThreadName);
  std::unique_lock lock(listenerMutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || checkDefaults_; });
    if (stopping_) return;
    checkDefaults_ = false;
    if (listChanged_) {
      listChanged_ = false;
      std::vector<TListener> toCall;
      for (const auto& [id, listener] : listListeners_) toCall.push_back(listener);
      lock.unlock();
      for (const auto& listener : toCall) listener();
      lock.lock();
    }
    if (listeners_.empty()) continue;
    lock.unlock();
    std::string sink;
    std::string source;
    const bool read = defaultNames(sink, source);
    std::vector<TListener> toCall;
    lock.lock();
    if (read) {
      // The first look only records the defaults.
      const bool sinkChanged = knownDefaults_ && sink != defaultSink_;
      const bool sourceChanged = knownDefaults_ && source != defaultSource_;
      knownDefaults_ = true;
      defaultSink_ = sink;
      defaultSource_ = source;
      for (const auto& [id, entry] : listeners_) {
        if ((entry.first == TAudioScope::kOutput && sinkChanged) || (entry.first == TAudioScope::kInput && sourceChanged)) {
          toCall.push_back(entry.second);
        }
      }
    }
    lock.unlock();
    for (const auto& listener : toCall) listener();
    lock.lock();
  }
}

TAudioStatus CPulseAudioDeviceSystem::availableNominalRates(TAudioDeviceId device, std::vector<double>& rates) {
  rates.clear();
  TDeviceDetails found;
  if (!details(device, found)) return kAudioErrNoDevice;
  rates.push_back(found.format.sampleRate);
  return kAudioOk;
}

TAudioStatus CPulseAudioDeviceSystem::bufferFrameSize(TAudioDeviceId device, unsigned& frames) {
  frames = 0;
  if (!isSource(device) && !isSink(device)) return kAudioErrNoDevice;
  frames = kInputBufferFrames;
  return kAudioOk;
}

TAudioVolumeControl CPulseAudioDeviceSystem::inputVolumeControl(TAudioDeviceId device) {
  TDeviceDetails found;
  return isSource(device) && details(device, found) ? TAudioVolumeControl::kSettable : TAudioVolumeControl::kNone;
}

TAudioStatus CPulseAudioDeviceSystem::setInputVolume(TAudioDeviceId device, float scalar) {
  TDeviceDetails found;
  if (!isSource(device) || !details(device, found)) return kAudioErrNoDevice;
  auto pulse = connection();
  if (!pulse) return kAudioErrServer;
  pa_cvolume volume;
  pa_cvolume_set(&volume, found.format.channels, pa_sw_volume_from_linear(scalar));
  TSuccess result{pulse.get(), false};
  pulse->run([&] {
    return pa_context_set_source_volume_by_index(pulse->context(), device - kSourceIdBase, &volume, onSuccess, &result);
  });
  return result.ok ? kAudioOk : kAudioErrServer;
}

TAudioStatus CPulseAudioDeviceSystem::openOutput(TAudioDeviceId device, std::unique_ptr<IAudioOutputStream>& stream) {
  TDeviceDetails found;
  if (!isSink(device) || !details(device, found)) return kAudioErrNoDevice;
  auto pulse = connection();
  if (!pulse) return kAudioErrServer;
  stream = std::make_unique<CPulseOutputStream>(pulse, found.name, found.format);
  return kAudioOk;
}

TAudioStatus CPulseAudioDeviceSystem::openInput(TAudioDeviceId device, std::unique_ptr<IAudioInputStream>& stream) {
  TDeviceDetails found;
  if (!isSource(device) || !details(device, found)) return kAudioErrNoDevice;
  auto pulse = connection();
  if (!pulse) return kAudioErrServer;
  stream = std::make_unique<CPulseInputStream>(pulse, found.name, found.format);
  return kAudioOk;
}

TAudioStatus CPulseAudioDeviceSystem::openSystemAudioInput(std::unique_ptr<IAudioInputStream>& stream) {
  std::string sink;
  std::string source;
  if (!defaultNames(sink, source)) return kAudioErrServer;
  if (sink.empty()) return kAudioErrNoDevice;
  auto pulse = connection();
  if (!pulse) return kAudioErrServer;
  TMonitorCollector found{pulse.get(), false, {}, {}, PA_INVALID_INDEX};
  pulse->run([&] {
    return pa_context_get_sink_info_by_name(
        pulse->context(), sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
          auto* f = static_cast<TMonitorCollector*>(user);
          if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
            f->found = true;
            f->sinkIndex = info->index;
            f->monitor = info->monitor_source_name;
            f->format = formatOf(info->sample_spec);
          } else if (eol != 0) {
            f->connection->signal();
          }
        },
        &found);
  });
  if (!found.found) return kAudioErrNoDevice;
  stream = std::make_unique<CPulseSystemAudioStream>(sink, found.sinkIndex, found.monitor, found.format);
  return kAudioOk;
}
