#pragma once

namespace zvm {
class GC;
}
class ZorvelString16;

// What UTF-16 strings need of the player that makes them: its collector, its shared empty
// string and its table of interned strings.
class ZorvelString16Heap {
public:
    virtual zvm::GC* gc() = 0;
    virtual ZorvelString16* EmptyString16() = 0;
    // The table's string for the text of s (s itself when the text is new).
    virtual ZorvelString16* InternString16(ZorvelString16* s) = 0;

protected:
    virtual ~ZorvelString16Heap() = default;
};
