#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The clipboard's format names and how they sit on the X11 CLIPBOARD selection: the three text
// flavours under their usual targets, every other name (prefixed custom formats included) under a
// target of its own name.
namespace clipboard {

constexpr char kReferencePrefix[] = "vex:reference:";
constexpr char kSerializationPrefix[] = "vex:serialization:";
constexpr size_t kReferenceRecordSize = 16;

// The target of a format: "vex:text" is UTF8_STRING, "vex:html" text/html, "vex:rtf" text/rtf.
std::string TargetOfFormat(const std::string& format);
// The flavour name of a target, or none when the target is not reported (TARGETS, TIMESTAMP,
// other applications' own types).
std::optional<std::string> FlavorOfTarget(const std::string& target);
// The format list of an owner's targets: flavour names in the owner's order, each once.
std::vector<std::string> FormatsOfTargets(const std::vector<std::string>& targets);

// The 16-byte record put under "vex:reference:" + F: the writer's process id big-endian, four
// reserved bytes, the value's key little-endian.
std::vector<uint8_t> MakeReferenceRecord(uint32_t pid, uint64_t key);
// The key of a record, or none when the bytes are not a record of process `pid`.
std::optional<uint64_t> ReadReferenceRecord(const uint8_t* data, size_t size, uint32_t pid);

}  // namespace clipboard
