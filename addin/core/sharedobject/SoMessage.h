#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sharedobject/SolValue.h"

// One event of a remote shared-object message.
struct SoEvent {
    enum Type : uint8_t {
        kUse = 1,
        kRelease = 2,
        kChangeRequest = 3,
        kChange = 4,
        kSuccess = 5,
        kSendMessage = 6,
        kStatus = 7,
        kClear = 8,
        kRemove = 9,
        kRemoveRequest = 10,
        kUseSuccess = 11,
    };
    uint8_t type = 0;
    std::string name;                                  // change, remove and their requests
    std::shared_ptr<SolValue> value;                   // change and change request
    std::vector<std::string> names;                    // success
    std::string code;                                  // status
    std::string level;                                 // status
    std::vector<std::shared_ptr<SolValue>> arguments;  // send message: the handler name first
    bool undecoded = false;                            // a payload this client does not read
};

// A shared-object message: the object's name, version, flags and reserved word, and its events.
struct SoMessage {
    // RTMP message types that carry shared-object messages.
    static constexpr uint8_t kAmf0MessageType = 19;
    static constexpr uint8_t kAmf3MessageType = 16;
    // Arguments beyond this many of a send-message event are not read.
    static constexpr size_t kMaxSendArguments = 63;

    std::string name;
    uint32_t version = 0;
    uint32_t flags = 0;
    uint32_t reserved = 0;
    std::vector<SoEvent> events;
};

// The body of a message; with `amf3Prefix` (message type 16) it starts with a byte 0, and its
// values may be AMF3 ones (`SolValue::kAmf3`, after the switch byte 0x11).
bool WriteSoMessage(const SoMessage& message, bool amf3Prefix, std::vector<uint8_t>* body);
// False when the header or an event's frame does not fit the body; a payload that does not decode
// as its type says leaves its event `undecoded`; AMF3 values are read only with `amf3Prefix`.
bool ReadSoMessage(const uint8_t* body, size_t length, bool amf3Prefix, SoMessage* message);
