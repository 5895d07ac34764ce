#pragma once
// The VM's builtin library as the engine loads it: its ABC bytes bound to the generated native
// tables (class rows with the creators of the built native classes, thunks, stubs).

#include <cstdint>
#include <memory>

class NativeInitializer;
class ZvmCore;
struct NativeLibrary;

namespace zvmbuiltin {

// A new initializer over the library's bytes with every native row filled in.
std::unique_ptr<NativeInitializer> newBuiltinInitializer(ZvmCore* core);
// The generated tables themselves (the method table by method index).
const NativeLibrary& builtinNatives();
// The number of classes of the library; every index below it is a class.
uint32_t builtinClassCount();

}  // namespace zvmbuiltin
