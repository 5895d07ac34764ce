#pragma once
// A small builtin library for loader tests: the classes Object, Class, Function, Boolean, int,
// uint, Number, String (final) and Vector with its four specialisations, each defined by the one
// script, with native tables sized for files of up to 64 methods.

#include <cstdint>
#include <vector>

class AbcPool;
class Domain;
class ZvmCore;
struct NativeLibrary;

std::vector<uint8_t> testBuiltinAbc();
const NativeLibrary& testNatives();
// Decodes the library into domain (which becomes the engine's builtin domain's stand-in).
AbcPool* loadTestBuiltins(ZvmCore* core, Domain* domain);
