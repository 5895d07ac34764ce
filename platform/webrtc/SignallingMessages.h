// The JSON messages between the client and the gateway, one shape per operation (README.md).
// Requests carry an "id" that the answer repeats. Parsing takes text from the network: every field
// is checked for presence, type and length, and what does not fit is an error, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace webrtc::signalling {

inline constexpr std::size_t kMaxMessageBytes = 256 * 1024;
inline constexpr std::size_t kMaxFieldBytes = 64 * 1024;  // an SDP fits well within
inline constexpr std::size_t kMaxChannels = 64;

struct RegisterRequest {
  std::uint64_t id = 0;
  std::string applicationId, userId, deviceId, clientId, alias, token;
};
struct UnregisterRequest {
  std::uint64_t id = 0;
};
struct OpenUpstreamRequest {
  std::uint64_t id = 0;
  std::string channelId, connectionId, mediaId, sdp;
};
struct CloseUpstreamRequest {
  std::uint64_t id = 0;
  std::string connectionId;
};

std::string toJson(const RegisterRequest& m);
std::string toJson(const UnregisterRequest& m);
std::string toJson(const OpenUpstreamRequest& m);
std::string toJson(const CloseUpstreamRequest& m);

// From the gateway.
struct Registered {
  std::uint64_t id = 0;
  std::vector<std::string> channels;
};
struct Unregistered {
  std::uint64_t id = 0;
};
struct Answer {
  std::uint64_t id = 0;
  std::string connectionId, sdp;
};
struct UpstreamClosedReply {
  std::uint64_t id = 0;
  std::string connectionId;
};
struct ErrorReply {
  std::uint64_t id = 0;
  std::string description;
};
// Unasked: the gateway ended an upstream, or our registration.
struct UpstreamClosedEvent {
  std::string connectionId;
};
struct UnregisteredEvent {
  std::string reason;
};

using Incoming = std::variant<Registered, Unregistered, Answer, UpstreamClosedReply, ErrorReply, UpstreamClosedEvent,
                              UnregisteredEvent>;

struct ParseResult {
  std::optional<Incoming> message;
  std::string error;  // set when message is empty
};

ParseResult parse(std::string_view text);

}  // namespace webrtc::signalling
