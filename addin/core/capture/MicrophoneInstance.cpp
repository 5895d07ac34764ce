#include "core/capture/MicrophoneInstance.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/Speaker.h"
#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kAudioChannel = 0;
constexpr int32_t kStreamPublishing = 1;
constexpr uint32_t kLocalStreamId = Microphone::kLocalStreamId;

// Serials stay below 2^31, so that callers may mark them in the top bit.
uint32_t NextSerial() {
    static std::atomic<uint32_t> last{0};
    uint32_t serial;
    do {
        serial = (last.fetch_add(1) + 1) & 0x7FFFFFFFu;
    } while (serial == 0);
    return serial;
}

}  // namespace

MicrophoneInstance::StreamLink::~StreamLink() {
    for (TCMessage* message : queued) DeleteMessage(message);
}

MicrophoneInstance::MicrophoneInstance(Microphone* microphone, bool defaultRequested, const void* player)
    : m_microphone(microphone), m_serial(NextSerial()), m_defaultRequested(defaultRequested) {
    m_microphone->AddInstance(this);
    PlayerTrace("Created microphone instance: %#lx with Microphone: %#lx, idx: %d, player: %#lx\n",
                (unsigned long)(uintptr_t)this, (unsigned long)(uintptr_t)microphone, microphone->index(),
                (unsigned long)(uintptr_t)player);
}

MicrophoneInstance::~MicrophoneInstance() {
    PlayerTrace("Destroy microphone instance: %#lx\n", (unsigned long)(uintptr_t)this);
    ClearStreams();
    m_microphone->RemoveInstance(this);
    m_microphone->SyncThreadState(false);
}

std::string MicrophoneInstance::name() const { return m_microphone->name(); }
int32_t MicrophoneInstance::index() const { return m_microphone->index(); }
int32_t MicrophoneInstance::rate() const { return m_microphone->rate(); }

void MicrophoneInstance::Close() {
    m_closed = true;
    m_microphone->SyncThreadState(false);
}

void MicrophoneInstance::DispatchActivity(const std::function<void(MicrophoneInstance&, bool activating)>& listener) {
    // A refused microphone tells script nothing.
    if (refused() || !TakeActivityPending() || !listener) return;
    listener(*this, !m_microphone->silent());
}

void MicrophoneInstance::DispatchUnavailable(const std::function<void(MicrophoneInstance&)>& listener) {
    if (!m_closed || m_unavailableTold || refused()) return;
    m_unavailableTold = true;
    if (listener) listener(*this);
}

void MicrophoneInstance::MoveTo(Microphone* microphone) {
    if (microphone == m_microphone) return;
    Microphone* old = m_microphone;
    old->RemoveInstance(this);
    old->SyncThreadState(false);
    m_microphone = microphone;
    microphone->AddInstance(this);
    microphone->SyncThreadState(false);
}

bool MicrophoneInstance::refused() const { return m_accessDenied.load() && !m_microphone->IsStage(); }

void MicrophoneInstance::SetAccessDenied(bool denied) {
    if (m_accessDenied.exchange(denied) == denied) return;
    m_microphone->SyncThreadState(false);
}

bool MicrophoneInstance::HasUsers() {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_links.empty() || m_loopback != nullptr || !m_targets.empty();
}

int32_t MicrophoneInstance::ConsumerCount() {
    if (refused()) return 0;
    std::lock_guard<std::mutex> hold(m_lock);
    const int32_t streams = m_links.empty() ? 0 : m_links.size() == 1 ? 1 : 2;
    const size_t loopbacks = m_targets.size() + (m_loopback ? 1 : 0);
    return streams + (loopbacks == 0 ? 0 : loopbacks == 1 ? 1 : 2);
}

void MicrophoneInstance::AddLoopbackTarget(const void* owner, uintptr_t backLink) {
    if (owner == nullptr || m_microphone == nullptr) return;
    // Made outside the lock: the speaker reaches the output devices.
    auto speaker = std::make_shared<Speaker>();
    const CoreGlobals* globals = CoreGlobals::Instance();
    speaker->SetConvert8kAnd16kAudio(globals != nullptr && globals->settings().convert8kAnd16kAudio);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const LoopbackTarget& target : m_targets) {
            if (target.owner == owner) return;
        }
        m_targets.push_back(LoopbackTarget{owner, backLink, SoundXform{}, std::move(speaker)});
    }
    m_microphone->SyncThreadState(false);
}

void MicrophoneInstance::RemoveLoopbackTarget(const void* owner) {
    if (m_microphone != nullptr) m_microphone->SyncThreadState(true);
    std::shared_ptr<Speaker> gone;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        auto it = std::find_if(m_targets.begin(), m_targets.end(),
                               [&](const LoopbackTarget& target) { return target.owner == owner; });
        if (it == m_targets.end()) return;
        gone = std::move(it->speaker);
        m_targets.erase(it);
        m_loopbackIdle.wait(hold, [&] { return m_loopbackUsers == 0; });
    }
    // The last reference: the speaker is destroyed here, on the player's thread.
    gone.reset();
}

void MicrophoneInstance::SetLoopbackTargetXform(const void* owner, const SoundXform& xform) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (LoopbackTarget& target : m_targets) {
        if (target.owner == owner) target.xform = xform;
    }
}

size_t MicrophoneInstance::loopbackTargetCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_targets.size();
}

bool MicrophoneInstance::loopBack() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_loopback != nullptr;
}

void MicrophoneInstance::SetLoopBack(bool on) {
    if (on == loopBack() || m_microphone == nullptr) return;
    if (on) {
        // Made outside the lock: the speaker reaches the output devices.
        auto speaker = std::make_shared<Speaker>();
        const CoreGlobals* globals = CoreGlobals::Instance();
        speaker->SetConvert8kAnd16kAudio(globals != nullptr && globals->settings().convert8kAnd16kAudio);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_loopback = std::move(speaker);
        }
        m_microphone->SyncThreadState(false);
        return;
    }
    m_microphone->SyncThreadState(true);
    std::shared_ptr<Speaker> gone;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        gone = std::move(m_loopback);
        m_loopbackIdle.wait(hold, [&] { return m_loopbackUsers == 0; });
    }
    // The last reference: the speaker is destroyed here, on the player's thread.
    gone.reset();
}

void MicrophoneInstance::SetSampleDataListeners(bool listening) {
    if (m_sampleDataListeners.exchange(listening) == listening || m_microphone == nullptr) return;
    m_microphone->SyncThreadState(false);
}

SoundXform MicrophoneInstance::soundTransform() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_soundTransform;
}

void MicrophoneInstance::SetSoundTransform(const SoundXform& transform) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_soundTransform = transform;
}

void MicrophoneInstance::ClearStreams() {
    std::vector<std::unique_ptr<StreamLink>> links;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        links.swap(m_links);
    }
    for (auto& link : links) {
        if (link->stream->microphoneLink == this) link->stream->microphoneLink = nullptr;
    }
}

void MicrophoneInstance::Deliver(TCMessage* message, uint32_t timestamp) {
    if (message == nullptr) return;
    if (m_closed) {
        DeleteMessage(message);
        return;
    }
    message->SetTimestamp(timestamp);
    message->SetType(TCMessage::kTypeAudio);
    std::shared_ptr<Speaker> loopback;
    std::vector<LoopbackTarget> targets;
    TCMessage* local = nullptr;
    TCMessage* played = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        loopback = m_loopback;
        targets = m_targets;
        if (loopback) local = LocalCopy(*message, m_soundTransform);
        if (!targets.empty()) played = message->Clone();
        if (loopback || !targets.empty()) ++m_loopbackUsers;
        QueueForStreams(message);
    }
    if (!loopback && targets.empty()) return;
    if (played != nullptr) {
        PlayLocally(*played, local, std::move(loopback), std::move(targets));
        DeleteMessage(played);
    } else {
        // Nothing to copy for targets (none, or no memory): only the loop-back speaker plays.
        if (loopback && local != nullptr) loopback->PlayMessage(local);
        loopback.reset();
        targets.clear();
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        --m_loopbackUsers;
    }
    m_loopbackIdle.notify_all();
}

void MicrophoneInstance::PlayLocally(const TCMessage& message, TCMessage* local, std::shared_ptr<Speaker> loopback,
                                     std::vector<LoopbackTarget> targets) {
    // The speakers take their own locks; this instance's is let go first.
    if (loopback && local != nullptr) loopback->PlayMessage(local);
    for (LoopbackTarget& target : targets) {
        if (TCMessage* copy = message.Clone()) target.speaker->PlayMessage(copy, nullptr, &target.xform);
    }
}

// The local playback's copy: the local stream id and the sound transform after the payload, which
// the speaker strips.
TCMessage* MicrophoneInstance::LocalCopy(const TCMessage& message, const SoundXform& transform) {
    const uint32_t length = message.Length();
    if (length == 0) {
        TCMessage* copy = message.Clone();
        if (copy != nullptr) copy->SetStreamId(kLocalStreamId);
        return copy;
    }
    std::vector<uint8_t> bytes(message.Payload(), message.Payload() + length);
    for (int32_t value : {transform.volume, transform.ll, transform.lr, transform.rl, transform.rr}) {
        uint8_t word[4];
        std::memcpy(word, &value, sizeof word);
        bytes.insert(bytes.end(), word, word + sizeof word);
    }
    return TCMessage::Create(TCMessage::kTypeAudio, message.Timestamp(), kLocalStreamId, bytes.data(),
                             uint32_t(bytes.size()));
}

void MicrophoneInstance::QueueForStreams(TCMessage* message) {
    for (size_t i = 0; i < m_links.size(); ++i) {
        StreamLink& link = *m_links[i];
        TCMessage* copy = i + 1 < m_links.size() ? message->Clone() : std::exchange(message, nullptr);
        if (copy == nullptr) continue;
        if (link.queued.size() >= kMostQueued) {
            DeleteMessage(link.queued.front());
            link.queued.pop_front();
        }
        link.queued.push_back(copy);
    }
    if (message != nullptr) DeleteMessage(message);
}

void MicrophoneInstance::SendEndOfAudio() {
    TCMessage* end = TCMessage::Create(TCMessage::kTypeAudio, m_microphone->lastTimestamp(), 0, nullptr, 0);
    Deliver(end, m_microphone->lastTimestamp());
}

void MicrophoneInstance::CaptureDue(NetStream* stream) {
    std::deque<TCMessage*> due;
    StreamLink* link = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto& l : m_links) {
            if (l->stream == stream) link = l.get();
        }
        if (link == nullptr) return;
        due.swap(link->queued);
    }
    if (stream->streamKind != kStreamPublishing) {
        for (TCMessage* message : due) DeleteMessage(message);
        return;
    }
    // Only this thread reads or writes the link's clock fields.
    for (TCMessage* message : due) {
        if (!link->started) {
            link->started = true;
            link->startStamp = stream->publishClock.Now(int32_t(stream->GetConnectionTime()));
            link->firstTimestamp = message->Timestamp();
        }
        message->SetTimestamp(uint32_t(link->startStamp + int64_t(message->Timestamp() - link->firstTimestamp)));
        message->SetStreamId(stream->streamId);
        stream->Distribute(message, kAudioChannel, true);
        stream->UpdatePublishTime(false);
    }
}

bool MicrophoneInstance::IsLinkedTo(const NetStream* stream) {
    std::lock_guard<std::mutex> hold(m_lock);
    return std::any_of(m_links.begin(), m_links.end(), [&](const auto& link) { return link->stream == stream; });
}

void MicrophoneInstance::Link(NetStream* stream) {
    if (stream == nullptr || IsLinkedTo(stream)) return;
    auto link = std::make_unique<StreamLink>();
    link->stream = stream;
    // A stream joining a microphone already encoding starts with the codec's header; taken
    // under the microphone's lock so that a header sent meanwhile reaches the link once.
    m_microphone->WithSequenceHeader([&](TCMessage* header) {
        if (header != nullptr) {
            header->SetTimestamp(m_microphone->lastTimestamp());
            header->SetType(TCMessage::kTypeAudio);
            link->queued.push_back(header);
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_links.push_back(std::move(link));
    });
    m_microphone->SyncThreadState(false);
}

void MicrophoneInstance::Unlink(NetStream* stream) {
    m_microphone->SyncThreadState(true);
    std::unique_ptr<StreamLink> gone;
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        if ((*it)->stream == stream) {
            gone = std::move(*it);
            m_links.erase(it);
            break;
        }
    }
}

namespace {

std::mutex& ManagersLock() {
    static std::mutex lock;
    return lock;
}

std::vector<MicrophoneInstanceManager*>& Managers() {
    static std::vector<MicrophoneInstanceManager*> managers;
    return managers;
}

}  // namespace

void MicrophoneInstanceManager::ForEach(const std::function<void(MicrophoneInstanceManager&)>& visit) {
    std::lock_guard<std::mutex> hold(ManagersLock());
    for (MicrophoneInstanceManager* manager : Managers()) visit(*manager);
}

MicrophoneInstanceManager::MicrophoneInstanceManager() {
    std::lock_guard<std::mutex> hold(ManagersLock());
    Managers().push_back(this);
}

MicrophoneInstanceManager::~MicrophoneInstanceManager() {
    {
        std::lock_guard<std::mutex> hold(ManagersLock());
        std::erase(Managers(), this);
    }
    std::vector<std::unique_ptr<MicrophoneInstance>> instances;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        instances.swap(m_instances);
    }
}

void MicrophoneInstanceManager::SetSettings(int32_t gain, bool echoSuppression, const std::string& defaultName) {
    m_gain = gain;
    m_echoSuppression = echoSuppression;
    m_defaultName = defaultName;
}

int32_t MicrophoneInstanceManager::Refresh() {
    MicrophoneManager* manager = MicrophoneManager::Get();
    std::vector<Microphone*> released;
    manager->Refresh(m_gain, m_echoSuppression, &released);
    for (Microphone* microphone : released) {
        bool used = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            for (const auto& instance : m_instances) used = used || instance->microphone() == microphone;
        }
        if (used) {
            microphone->setIndex(Microphone::kDetachedIndex);
            manager->Append(microphone);
        } else {
            delete microphone;
        }
    }
    m_deviceCount = manager->GetDeviceCount();
    m_defaultIndex = -1;
    return m_deviceCount;
}

std::vector<std::string> MicrophoneInstanceManager::Names() {
    Refresh();
    std::vector<std::string> names;
    MicrophoneManager* manager = MicrophoneManager::Get();
    for (int32_t i = 0; i < m_deviceCount; ++i) {
        std::string name;
        manager->GetDeviceName(i, &name);
        names.push_back(name);
    }
    return names;
}

int32_t MicrophoneInstanceManager::GetDefaultIndex() {
    MicrophoneManager* manager = MicrophoneManager::Get();
    if (!m_defaultName.empty()) {
        const int32_t count = manager->GetDeviceCount();
        for (int32_t i = 0; i < count; ++i) {
            std::string name;
            if (manager->GetDeviceName(i, &name) && name == m_defaultName) return i;
        }
    }
    if (m_defaultIndex < 0) m_defaultIndex = manager->GetDefaultIndex();
    return m_defaultIndex;
}

MicrophoneInstance* MicrophoneInstanceManager::FindInstance(uint32_t serial) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& instance : m_instances) {
        if (instance->serial() == serial) return instance.get();
    }
    return nullptr;
}

MicrophoneInstance* MicrophoneInstanceManager::GetInstance(int32_t index) {
    if (index == Microphone::kStageIndex) {
        auto made =
            std::make_unique<MicrophoneInstance>(MicrophoneManager::Get()->GetStageMicrophone(true), false, m_player);
        MicrophoneInstance* instance = made.get();
        std::lock_guard<std::mutex> hold(m_lock);
        m_instances.insert(m_instances.begin(), std::move(made));
        return instance;
    }
    // The microphones follow the device list before an index is read against it.
    if (MicrophoneManager::Get()->TakeDevicesChanged()) Refresh();
    const bool defaultRequested = index == -1;
    if (defaultRequested) index = GetDefaultIndex();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& instance : m_instances) {
            if (!instance->closed() && instance->index() == index && instance->defaultRequested() == defaultRequested) {
                return instance.get();
            }
        }
    }
    if (m_deviceCount < 0) m_deviceCount = MicrophoneManager::Get()->GetDeviceCount();
    if (index < 0 || index >= m_deviceCount) return nullptr;
    Microphone* microphone = MicrophoneManager::Get()->GetMicrophone(index, m_gain, m_echoSuppression);
    auto made = std::make_unique<MicrophoneInstance>(microphone, defaultRequested, m_player);
    MicrophoneInstance* instance = made.get();
    if (m_accessDenied) instance->SetAccessDenied(m_accessDenied());
    std::lock_guard<std::mutex> hold(m_lock);
    m_instances.insert(m_instances.begin(), std::move(made));
    return instance;
}

void MicrophoneInstanceManager::OnSettingsChanged(int32_t gain, bool echoSuppression) {
    m_gain = gain;
    m_echoSuppression = echoSuppression;
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& instance : m_instances) {
        instance->microphone()->SetUseEchoSuppression(echoSuppression, false);
        instance->microphone()->SetGain(gain <= 0 ? 0 : gain);
    }
}

void MicrophoneInstanceManager::OnDefaultDeviceChanged() {
    m_defaultIndex = -1;
    const int32_t index = GetDefaultIndex();
    if (index < 0) return;
    Microphone* target = MicrophoneManager::Get()->GetMicrophone(index, m_gain, m_echoSuppression);
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& instance : m_instances) {
        if (instance->defaultRequested()) instance->MoveTo(target);
    }
}

void MicrophoneInstanceManager::CloseAll() {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& instance : m_instances) {
        instance->SendEndOfAudio();
        instance->Close();
    }
}

void MicrophoneInstanceManager::UpdateAccess() {
    if (!m_accessDenied) return;
    const bool denied = m_accessDenied();
    std::vector<MicrophoneInstance*> current;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& instance : m_instances) current.push_back(instance.get());
    }
    // Outside the manager's lock: a change takes the microphone's locks.
    for (MicrophoneInstance* instance : current) instance->SetAccessDenied(denied);
}

void MicrophoneInstanceManager::HoldDelivery(bool on) {
    std::vector<MicrophoneInstance*> current;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& instance : m_instances) current.push_back(instance.get());
    }
    // Outside the manager's lock: the thread state takes the microphone's locks.
    for (MicrophoneInstance* instance : current) {
        const bool held = instance->holdsDelivery();
        instance->SetHoldDelivery(on && instance->ConsumerCount() > 0);
        if (held && !on) instance->microphone()->SyncThreadState(false);
    }
}

void MicrophoneInstanceManager::DoIdle(const IdleListeners& listeners) {
    // Listeners run script, which may ask for more instances: they see a copy of the list. Only
    // this step deletes instances, so those in the copy stay.
    std::vector<MicrophoneInstance*> current;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& instance : m_instances) current.push_back(instance.get());
    }
    const bool denied = m_accessDenied && m_accessDenied();
    for (MicrophoneInstance* instance : current) {
        instance->SetAccessDenied(denied);
        instance->DispatchActivity(listeners.activity);
        instance->DispatchUnavailable(listeners.unavailable);
        if (listeners.sampleData && !instance->refused()) listeners.sampleData(*instance);
    }
    // Deleted after the lock is let go: an instance's end takes the microphone's locks.
    std::vector<std::unique_ptr<MicrophoneInstance>> closed;
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_instances.begin(); it != m_instances.end();) {
        if ((*it)->closed() && !(*it)->HasUsers()) {
            closed.push_back(std::move(*it));
            it = m_instances.erase(it);
        } else {
            ++it;
        }
    }
}
