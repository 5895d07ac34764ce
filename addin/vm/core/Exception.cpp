#include "vm/core/Exception.h"

#include "vm/core/ZvmCore.h"

Exception::Exception(Atom value) { ZvmCore::atomWriteBarrierInit(zvm::GC::GetGC(this), this, &m_value, value); }

Exception::~Exception() { ZvmCore::clearAtomSlot(&m_value); }

bool Exception::gcTrace(zvm::GC* gc, size_t cursor) {
    zvm::GCTraceableObject::gcTrace(gc, cursor);
    gc->markAtom(m_value);
    return false;
}
