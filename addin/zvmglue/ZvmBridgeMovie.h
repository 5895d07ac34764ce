#pragma once
// ZVM1Movie, the script VM's face of a legacy movie: a display object whose calls into the legacy
// engine are never available.

#include "vm/core/ClassClosure.h"

class ZVM1MovieClass final : public ClassClosure {
public:
    explicit ZVM1MovieClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
