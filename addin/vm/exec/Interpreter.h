#pragma once
// The interpreter's entry: runs one invocation of a verified method body from its bytecode.
// argv[0] is the receiver, argv[1..argc] the arguments, already counted and coerced by the
// caller (the execution manager's entries). Script exceptions leave it by long jump.

#include <cstdint>

#include "vm/core/Atom.h"

class MethodBinding;

Atom interpretAbcMethod(MethodBinding* binding, int32_t argc, Atom* argv);
