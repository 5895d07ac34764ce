#pragma once
// Group specifiers: the "G:" texts that name a peer-to-peer group. A groupspec is "G:" followed by
// the hexadecimal text of an option list; each option is a length, then inside that length a type
// and a value (lengths and types are variable-length unsigned integers). The options before the
// first zero-length option name the group; the ones after it are extras and authorizations.

#include <cstdint>
#include <string_view>

// What checkGroupspec answers.
inline constexpr int32_t kGroupspecInvalid = 0;
inline constexpr int32_t kGroupspecValid = 1;
// A valid groupspec whose group is closed to peers (option 0x0d before the marker).
inline constexpr int32_t kGroupspecPeerToPeerDisabled = 2;

// The option type that turns peer-to-peer off for the group.
inline constexpr uint64_t kGroupspecOptionDisablePeerToPeer = 0x0d;

// The quick test made before any permission is asked: whether the text is a readable groupspec,
// and whether its group has peer-to-peer disabled. Only the part before the marker is read.
int32_t checkGroupspec(std::string_view text);
