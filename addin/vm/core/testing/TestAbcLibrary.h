#pragma once
// A small builtin library for tests: the classes of the runtime's builtin class indexes 0 to 49
// (Object, Class, Function, Namespace, Boolean, Number, int, uint, String, Array, Vector with its
// four specialisations, MethodClosure, Math, Error and its subclasses, the package's IOError,
// MemoryError, IllegalOperationError and EOFError, Date, RegExp, JSON, XML, XMLList and QName
// among empty classes up to the concurrency
// package's Mutex and Condition), each defined by the one script, with native
// method tables sized for files of up to 128 methods. The library's own native classes are the
// core's builtin class objects (testBuiltinClasses, in TestToplevel.cpp).

#include <cstdint>
#include <vector>

class AbcPool;
class Domain;
class ZvmCore;
struct NativeLibrary;

std::vector<uint8_t> testBuiltinAbc();
// Every method may be native; no native classes: for the tests' own files.
const NativeLibrary& testNatives();
// The natives of the builtin library itself.
const NativeLibrary& testBuiltinNatives();
struct NativeClassDescriptor;
const NativeClassDescriptor* testBuiltinClasses();
// Decodes the library into domain (which becomes the engine's builtin domain's stand-in), with
// other natives than testBuiltinNatives when given (libraries above the core add their classes).
AbcPool* loadTestBuiltins(ZvmCore* core, Domain* domain, const NativeLibrary* natives = nullptr);
