#pragma once
// One script value as the AMF3 bytes that follow the AMF3 switch in the shared-object messages of
// connections that use object encoding 3, each value with reference tables of its own. Script
// errors of the VM's writer and reader (an externalizable class's code, a value that does not
// decode) are caught here, so callers may hold C++ objects across these calls.
#include <cstdint>
#include <string>

#include "vm/core/Atom.h"

class Toplevel;

// False when writing the value raised a script error.
bool EncodeScriptAmf3Value(Toplevel* toplevel, Atom value, std::string* bytes);
// Undefined when the bytes do not decode.
Atom DecodeScriptAmf3Value(Toplevel* toplevel, const std::string& bytes);
// The reader's script errors leave it: call it inside a guard, holding no C++ object with a
// destructor there.
Atom ReadScriptAmf3Value(Toplevel* toplevel, const uint8_t* bytes, uint32_t length);
