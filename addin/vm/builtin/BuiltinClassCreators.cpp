#include "vm/builtin/BuiltinClassCreators.h"

#include <new>

#include "vm/core/ClassClosure.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"

ClassClosure* createClassClass(VTable* cvtable) { return ClassClosure::createNative<ClassClass>(cvtable); }
