#pragma once
// The class object of Object: it records itself with its toplevel and makes plain objects.

#include "vm/core/ClassClosure.h"

class String;
class Toplevel;

class ObjectClass : public ClassClosure {
public:
    explicit ObjectClass(VTable* cvtable);
    // A plain Object sized from the class's instance type, with Object's prototype as delegate.
    ZvmObject* createInstance(int32_t capacity = 0);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    static ClassClosure* create(VTable* cvtable);
    // Any argument but null and undefined is its own result, primitives unwrapped.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override;
    // Once Function exists: Object's class object delegates to Class's prototype, and the toplevel
    // records Object's prototype.
    void linkBootstrapPrototypes();

    // The statics behind Object.prototype's functions; the receiver comes first.
    static bool _hasOwnProperty(Toplevel* top, Atom value, Atom name);
    static bool _propertyIsEnumerable(Toplevel* top, Atom value, Atom name);
    static void _setPropertyIsEnumerable(Toplevel* top, Atom value, Atom name, bool enumerable);
    static bool _isPrototypeOf(Toplevel* top, Atom o, Atom v);
    static String* _toString(Toplevel* top, Atom value);
};
