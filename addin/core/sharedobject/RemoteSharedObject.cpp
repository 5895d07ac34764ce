#include "core/sharedobject/RemoteSharedObject.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "core/sharedobject/Amf3ValueExtent.h"
#include "platform/PlayerTrace.h"

namespace {

// Handler names a server's send-message event may not call.
constexpr const char* kReservedHandlers[] = {"connect", "send",     "flush", "close",     "getSize",     "setFps",
                                             "onSync",  "onStatus", "data",  "deleteAll", "getDiskUsage"};

bool IsNullOrUndefined(const std::shared_ptr<SolValue>& value) {
    return !value || value->marker == SolValue::kNull || value->marker == SolValue::kUndefined;
}

}  // namespace

RemoteSharedObject::Property* RemoteSharedObject::FindProperty(const std::string& name) {
    for (Property& property : m_properties)
        if (property.name == name) return &property;
    return nullptr;
}

const RemoteSharedObject::Property* RemoteSharedObject::Find(const std::string& name) const {
    for (const Property& property : m_properties)
        if (property.name == name && !property.hidden) return &property;
    return nullptr;
}

void RemoteSharedObject::Post(std::vector<SoEvent> events) {
    SoMessage message;
    message.name = m_name;
    message.version = m_version;
    message.flags = flags;
    message.reserved = m_reserved;
    message.events = std::move(events);
    std::vector<uint8_t> body;
    if (!WriteSoMessage(message, useAmf3, &body)) return;
    m_peer->SendMessage(body, useAmf3 ? SoMessage::kAmf3MessageType : SoMessage::kAmf0MessageType);
}

void RemoteSharedObject::Bind(const std::string* parameter, double now) {
    m_bound = true;
    m_connecting = true;
    m_awaitingAck = true;
    m_lastSendTime = now;
    const std::string name = m_name;
    if (parameter != nullptr) m_name = name + "?" + *parameter;
    SoEvent use;
    use.type = SoEvent::kUse;
    Post({use});
    m_name = name;
}

void RemoteSharedObject::MarkChanged(Property& property) {
    property.state |= kChanged;
    m_changed = true;
    m_dirty = true;
}

void RemoteSharedObject::Set(const std::string& name, std::shared_ptr<SolValue> value) {
    Property* property = FindProperty(name);
    if (property == nullptr) {
        m_properties.push_back({name, nullptr, kInStep, false});
        property = &m_properties.back();
    }
    property->value = std::move(value);
    property->hidden = false;
    MarkChanged(*property);
}

void RemoteSharedObject::Delete(const std::string& name) {
    Property* property = FindProperty(name);
    if (property == nullptr || property->hidden) return;
    property->value = SolValue::Of(SolValue::kUndefined);
    property->hidden = true;
    MarkChanged(*property);
}

void RemoteSharedObject::SendChanges(bool force, double now) {
    if (!m_changed || !m_bound || m_awaitingAck) return;
    if (!force) {
        if (std::isinf(m_sendInterval) || m_lastSendTime + m_sendInterval > now) return;
        m_lastSendTime = now;
    }
    std::vector<SoEvent> events;
    for (Property& property : m_properties) {
        if (property.state != kChanged) continue;
        SoEvent event;
        event.name = property.name;
        if (IsNullOrUndefined(property.value)) {
            event.type = SoEvent::kRemoveRequest;
        } else {
            event.type = SoEvent::kChangeRequest;
            event.value = property.value;
        }
        events.push_back(std::move(event));
        property.state = kSent;
    }
    m_changed = false;
    if (events.empty()) return;
    Post(std::move(events));
    m_awaitingAck = true;
}

void RemoteSharedObject::SetFps(double fps, double now) {
    if (fps < 0)
        m_sendInterval = m_frameInterval;
    else
        m_sendInterval = fps == 0 ? std::numeric_limits<double>::infinity() : 1000.0 / fps;
    SendChanges(true, now);
}

void RemoteSharedObject::Send(const std::vector<std::shared_ptr<SolValue>>& arguments) {
    if (arguments.empty() || !m_bound) return;
    SoEvent event;
    event.type = SoEvent::kSendMessage;
    event.arguments = arguments;
    Post({event});
}

void RemoteSharedObject::Close(double now) {
    SendChanges(true, now);
    if (!m_bound) return;
    SoEvent release;
    release.type = SoEvent::kRelease;
    Post({release});
    Disconnect();
}

void RemoteSharedObject::Disconnect() {
    if (!m_bound) return;
    m_bound = false;
    m_awaitingAck = false;
    for (Property& property : m_properties) {
        if ((property.state & kSent) != 0) {
            property.state = kChanged;
            m_changed = true;
        }
    }
}

void RemoteSharedObject::HandleMessage(const SoMessage& message) {
    if (!m_bound) return;
    m_version = message.version;
    m_reserved = message.reserved;
    std::vector<SyncInfo> changes;
    bool forceSync = false;
    bool acknowledged = false;
    // Handlers are called after the events, outside the object's bookkeeping.
    std::vector<std::pair<std::string, std::vector<std::shared_ptr<SolValue>>>> calls;
    for (const SoEvent& event : message.events) {
        if (m_connecting && event.type != SoEvent::kUseSuccess) continue;
        if (event.undecoded) {
            ZORVEL_ASSERT_FAILED();
            continue;
        }
        switch (event.type) {
        case SoEvent::kChange: {
            SyncInfo info{"change", event.name, nullptr};
            if (Property* property = FindProperty(event.name)) {
                if (property->state != kInStep) info.code = "reject";
                if (!property->hidden) info.oldValue = property->value;
                if ((property->state & kSent) != 0) acknowledged = true;
                property->state = kInStep;
                property->value = event.value;
                property->hidden = false;
            } else {
                m_properties.push_back({event.name, event.value, kInStep, false});
            }
            changes.push_back(std::move(info));
            m_dirty = true;
            break;
        }
        case SoEvent::kSuccess:
            for (const std::string& name : event.names) {
                Property* property = FindProperty(name);
                if (property == nullptr || property->state == kInStep || property->state == kChanged) {
                    ZORVEL_ASSERT_FAILED();
                    continue;
                }
                if (property->state == kSentAndChanged) {
                    property->state = kChanged;
                    m_changed = true;
                    continue;
                }
                changes.push_back({"success", name, nullptr});
                if (property->hidden) {
                    m_properties.erase(m_properties.begin() + (property - m_properties.data()));
                } else {
                    property->state = kInStep;
                }
            }
            acknowledged = true;
            m_dirty = true;
            forceSync = event.names.empty();
            break;
        case SoEvent::kSendMessage: {
            if (event.arguments.empty() || !event.arguments[0]) break;
            const SolValue& first = *event.arguments[0];
            std::string name;
            if (first.marker == SolValue::kString)
                name = first.text;
            else if (first.marker != SolValue::kAmf3 || !Amf3InlineString(first.text, &name))
                break;
            bool reserved = false;
            for (const char* blocked : kReservedHandlers) reserved = reserved || strcasecmp(name.c_str(), blocked) == 0;
            if (reserved) break;
            calls.emplace_back(
                name, std::vector<std::shared_ptr<SolValue>>(event.arguments.begin() + 1, event.arguments.end()));
            break;
        }
        case SoEvent::kStatus:
            m_peer->OnStatus(event.code, event.level);
            acknowledged = true;
            break;
        case SoEvent::kClear:
            m_properties.clear();
            changes.push_back({"clear", {}, nullptr});
            forceSync = true;
            acknowledged = true;
            m_dirty = true;
            break;
        case SoEvent::kRemove: {
            Property* property = FindProperty(event.name);
            if (property != nullptr) {
                if ((property->state & kSent) != 0) acknowledged = true;
                m_properties.erase(m_properties.begin() + (property - m_properties.data()));
                changes.push_back({"delete", event.name, nullptr});
            }
            m_dirty = true;
            break;
        }
        case SoEvent::kUseSuccess:
            m_connecting = false;
            forceSync = true;
            acknowledged = true;
            break;
        default: ZORVEL_ASSERT_FAILED(); break;
        }
    }
    if (acknowledged) m_awaitingAck = false;
    for (const auto& [name, arguments] : calls) m_peer->OnHandler(name, arguments);
    if (forceSync || !changes.empty()) m_peer->OnSync(changes);
}

void RemoteSharedObject::Load(const std::vector<SolProperty>& stored) {
    m_properties.clear();
    for (const SolProperty& entry : stored) {
        Property property;
        property.name = entry.name;
        property.value = entry.value != nullptr ? entry.value : SolValue::Of(SolValue::kNull);
        property.hidden = property.value->marker == SolValue::kUndefined;
        property.state = entry.state != kInStep ? kChanged : kInStep;
        if (property.state == kChanged) m_changed = true;
        m_properties.push_back(std::move(property));
    }
}

std::vector<SolProperty> RemoteSharedObject::Snapshot() const {
    std::vector<SolProperty> stored;
    for (const Property& property : m_properties) {
        SolProperty entry;
        entry.name = property.name;
        entry.value =
            property.hidden || property.value == nullptr ? SolValue::Of(SolValue::kUndefined) : property.value;
        entry.state = property.state;
        stored.push_back(std::move(entry));
    }
    return stored;
}

size_t RemoteSharedObject::StoredSize() const {
    SolImage image;
    image.name = m_name;
    for (const Property& property : m_properties)
        if (!property.hidden) image.properties.push_back({property.name, property.value, property.state});
    std::vector<uint8_t> bytes;
    bool empty = true;
    if (!SolFile::Write(image, &bytes, &empty) || empty) return 0;
    return bytes.size();
}
