#pragma once
// A script value as JSON text: toJSON methods and a replacer function are called, members come
// from a property list or the object's enumerable dynamic properties, the gap indents, and a
// structure that contains itself on one path is TypeError 1129. The text is collected as UTF-8
// off the native stack; an exception from a called function is kept, the working state freed,
// and then thrown again.

#include <cstdint>

#include "vm/core/Atom.h"

class ArrayObject;
class Namespace;
class String;
class Toplevel;
class ZvmObject;

class JSONStringifier {
public:
    static constexpr int32_t kCyclicStructure = 1129;
    // Results of one value.
    enum Outcome : int32_t { kWritten = 0, kSkipped = 1, kCycle = 2, kException = 3 };

    // propertyList: an Array of names or null; replacer: a Function or null; gap: a String or
    // null (no gap); toJSONNamespace: where a value's toJSON is looked for before the public
    // namespace (null: the public namespace only). The text, or null when the value itself is
    // skipped.
    static String* stringify(Toplevel* toplevel, Atom value, ArrayObject* propertyList, ZvmObject* replacer,
                             String* gap, Namespace* toJSONNamespace = nullptr);
};
