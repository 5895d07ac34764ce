#pragma once
// The engine's builtin types: one Traits per builtin instance type (by its builtin type code)
// and per builtin class type, kept in the engine's constant table (slots 2 to 35). The loader
// fills them from the builtin library, the instance types before its class records are read and
// the class types after.

#include <cstdint>

class AbcPool;
class String;
class Traits;
class ZvmCore;

class BuiltinTraits {
public:
    // The class types by their constant slot, from 27 on.
    static constexpr int32_t kClassTypeCount = 9;

    // Makes the null and void types (no base, public, final, resolved at once); finds every other
    // instance type by name in the pool and gives it its code; XML and XMLList are not dynamic.
    // The vector specialisations are found by their library names ("Vector$int").
    static void initInstanceTypes(ZvmCore* core, AbcPool* pool);
    // Finds the named class types in the pool's class list ("Vector$" may be absent). Then the
    // four vector specialisations of the pool take the names scripts see ("Vector.<int>", and
    // "Vector.<int>$" for their class types).
    static void initClassTypes(ZvmCore* core, AbcPool* pool);
    // The name the library defines an instance type's class under in the script's global: the
    // type's own name, the library name for the renamed vector specialisations.
    static String* libraryName(ZvmCore* core, Traits* itraits);

    // The name an instance type is looked up by (builtin type codes 1 to 25); null for the codes
    // the library does not define (null and void).
    static const char* instanceTypeName(int32_t code);
    // The name of the class type in constant slot 27 + index.
    static const char* classTypeName(int32_t index);
};
