#pragma once
// The interpreter's entry: runs one invocation of a verified method body from its bytecode.
// argv[0] is the receiver, argv[1..argc] the arguments, already counted and coerced by the
// caller (the execution manager's entries). Script exceptions leave it by long jump.

#include <cstdint>

#include "vm/core/Atom.h"

class MethodBinding;
class ZvmCore;

Atom interpretAbcMethod(MethodBinding* binding, int32_t argc, Atom* argv);

// Tests and fuzz targets may watch every taken backward branch, before its interrupt check (to end
// a loop after a budget of iterations by requesting an interrupt); shipped code installs none.
using BackwardBranchObserver = void (*)(ZvmCore* core);
void setBackwardBranchObserver(BackwardBranchObserver observer);
