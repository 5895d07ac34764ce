#pragma once
// JSON text to a script value: objects become plain Objects, arrays Arrays, numbers through the
// VM's string-to-number conversion. The scan reads the source String's own characters (Latin-1
// or UTF-16), so nothing is copied but the strings it makes. Any fault of the text is
// SyntaxError 1132; nesting deep enough to reach the stack limit is the VM's stack-overflow
// error. Leading zeros in numbers are accepted.

#include <cstdint>

#include "vm/core/Atom.h"

class String;
class Toplevel;

class JSONParser {
public:
    static constexpr int32_t kSyntaxError = 1132;

    // The value of the whole text; throws.
    static Atom parse(Toplevel* toplevel, String* text);
};
