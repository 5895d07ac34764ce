#pragma once
// The class object of String and its natives that take a pattern: match, replace, search and
// split on RegExp objects or on plain texts, and fromCharCode.

#include <cstdint>

#include "vm/core/ClassClosure.h"

class StringClass : public ClassClosure {
public:
    // split's limit when none is given.
    static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

    explicit StringClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    // No argument: the empty string; else the first argument's ToString.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    // One code unit per argument: the low 16 bits of each one's ToInt32.
    static String* fromCharCode(ZvmCore* core, const Atom* args, int32_t count);
    // The Array of the match (or null); a pattern that is no RegExp is compiled from its text.
    static Atom _match(Toplevel* toplevel, String* subject, Atom pattern);
    static String* _replace(Toplevel* toplevel, String* subject, Atom pattern, Atom replacement);
    static int32_t _search(Toplevel* toplevel, String* subject, Atom pattern);
    static Atom _split(Toplevel* toplevel, String* subject, Atom delimiter, uint32_t limit);
    // split's limit argument: undefined or null mean no limit, anything else its ToUint32.
    static uint32_t splitLimit(ZvmCore* core, Atom limit);
};
