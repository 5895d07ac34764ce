#pragma once
// What a caught script exception holds, read back for a test: its value and, for an error
// object, its class name and id (from the message the host formats as "Error #<id>").

#include <cstdint>
#include <string>

#include "vm/core/Atom.h"

class Exception;
class String;

struct ThrownError {
    bool threw = false;
    // Script handlers never catch it.
    bool exit = false;
    Atom value = kEmptyAtom;
    std::string className;
    int32_t id = 0;
    int32_t errorId = 0;
};

ThrownError readThrown(const Exception* exception);
// A string's units as bytes (the texts tests compare are Latin-1); "" for null.
std::string latin1Text(const String* s);
