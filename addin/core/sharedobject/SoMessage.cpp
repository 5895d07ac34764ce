#include "core/sharedobject/SoMessage.h"

namespace {

constexpr size_t kMaxShortText = 0xFFFF;

void PutText(SolAmf0Writer& out, const std::string& text) {
    const std::string stored = text.substr(0, kMaxShortText);
    out.PutU16(static_cast<uint16_t>(stored.size()));
    out.PutBytes(stored);
}

void PutPayload(std::vector<uint8_t>* body, uint8_t type, const std::vector<uint8_t>& payload) {
    SolAmf0Writer out(body);
    out.PutU8(type);
    out.PutU32(static_cast<uint32_t>(payload.size()));
    body->insert(body->end(), payload.begin(), payload.end());
}

// Values of type-16 messages may switch to AMF3.
bool DecodePayload(const uint8_t* data, size_t length, bool amf3, SoEvent* event) {
    SolAmf0Reader in(data, length, 0);
    if (amf3) in.AcceptAmf3();
    switch (event->type) {
    case SoEvent::kUse:
    case SoEvent::kRelease:
    case SoEvent::kClear:
    case SoEvent::kUseSuccess: return true;
    case SoEvent::kChange:
    case SoEvent::kChangeRequest: {
        return in.ReadShortText(&event->name) && in.ReadValue(&event->value);
    }
    case SoEvent::kRemove:
    case SoEvent::kRemoveRequest: return in.ReadShortText(&event->name);
    case SoEvent::kSuccess:
        while (!in.AtEnd()) {
            std::string name;
            if (!in.ReadShortText(&name)) return false;
            event->names.push_back(std::move(name));
        }
        return true;
    case SoEvent::kStatus: return in.ReadShortText(&event->code) && in.ReadShortText(&event->level);
    case SoEvent::kSendMessage:
        while (!in.AtEnd() && event->arguments.size() < SoMessage::kMaxSendArguments) {
            std::shared_ptr<SolValue> value;
            if (!in.ReadValue(&value)) return false;
            event->arguments.push_back(std::move(value));
        }
        return true;
    default: return false;
    }
}

}  // namespace

bool WriteSoMessage(const SoMessage& message, bool amf3Prefix, std::vector<uint8_t>* body) {
    body->clear();
    SolAmf0Writer out(body);
    if (amf3Prefix) out.PutU8(0);
    if (message.name.size() > kMaxShortText) return false;
    PutText(out, message.name);
    out.PutU32(message.version);
    out.PutU32(message.flags);
    out.PutU32(message.reserved);
    for (const SoEvent& event : message.events) {
        std::vector<uint8_t> payload;
        // References are counted per event.
        SolAmf0Writer values(&payload);
        switch (event.type) {
        case SoEvent::kChange:
        case SoEvent::kChangeRequest:
            PutText(values, event.name);
            values.PutValue(event.value);
            break;
        case SoEvent::kRemove:
        case SoEvent::kRemoveRequest: PutText(values, event.name); break;
        case SoEvent::kSuccess:
            for (const std::string& name : event.names) PutText(values, name);
            break;
        case SoEvent::kStatus:
            PutText(values, event.code);
            PutText(values, event.level);
            break;
        case SoEvent::kSendMessage:
            for (const auto& argument : event.arguments) values.PutValue(argument);
            break;
        default: break;
        }
        PutPayload(body, event.type, payload);
    }
    return true;
}

bool ReadSoMessage(const uint8_t* body, size_t length, bool amf3Prefix, SoMessage* message) {
    *message = SoMessage{};
    size_t start = 0;
    if (amf3Prefix) {
        if (length < 1 || body[0] != 0) return false;
        start = 1;
    }
    SolAmf0Reader in(body, length, start);
    if (!in.ReadShortText(&message->name) || !in.ReadU32(&message->version) || !in.ReadU32(&message->flags) ||
        !in.ReadU32(&message->reserved))
        return false;
    size_t at = in.position();
    while (at < length) {
        SoEvent event;
        if (length - at < 5) return false;
        event.type = body[at];
        const uint32_t size = (uint32_t{body[at + 1]} << 24) | (uint32_t{body[at + 2]} << 16) |
                              (uint32_t{body[at + 3]} << 8) | body[at + 4];
        at += 5;
        if (size > length - at) return false;
        if (!DecodePayload(body + at, size, amf3Prefix, &event)) event.undecoded = true;
        at += size;
        message->events.push_back(std::move(event));
    }
    return true;
}
