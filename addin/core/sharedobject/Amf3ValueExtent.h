#pragma once
// How many bytes one AMF3 value takes, without making it: the core keeps the AMF3 values of a
// shared-object message as bytes for the script VM's own reader, and needs to know where each
// ends. The value has its own reference tables (a value after an AMF0 switch starts them anew).
#include <cstddef>
#include <cstdint>
#include <string>

// The length of the AMF3 value at `data`, or 0 when it does not fit `length`, nests deeper than
// the shared-object codec reads, or is an externalizable object (whose length only its class
// knows).
size_t Amf3ValueExtent(const uint8_t* data, size_t length);

// The text of an AMF3 value that is an inline string (a handler name), or false.
bool Amf3InlineString(const std::string& value, std::string* text);
