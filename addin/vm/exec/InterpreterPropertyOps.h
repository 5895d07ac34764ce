#pragma once
// The interpreter's instructions that name properties, call and construct, manage the scope
// stack and create objects. Each takes the operand stack's top (sp points at the top element)
// and returns the new top. Most of the work is the binding's and the toplevel's; what is decided
// here is the order operands are taken in, the index and dictionary fast paths, the receiver
// checks and coercions, and which helper gets what.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/exec/InterpreterFrame.h"

class Multiname;

class InterpreterPropertyOps {
public:
    // The multiname of pool index `index`: in place without run-time parts, else built in the
    // frame's scratch name from the operands that end at partsTop (name on top, namespace
    // below). *consumed is the count of operands it took.
    static const Multiname* resolveName(InterpreterFrame& f, uint32_t index, Atom* partsTop, uint32_t* consumed);

    static Atom* getProperty(InterpreterFrame& f, uint32_t index, Atom* sp);
    // setproperty, or initproperty when init is set.
    static Atom* setProperty(InterpreterFrame& f, uint32_t index, Atom* sp, bool init);
    static Atom* deleteProperty(InterpreterFrame& f, uint32_t index, Atom* sp);
    static Atom* getDescendants(InterpreterFrame& f, uint32_t index, Atom* sp);

    static Atom* getSuper(InterpreterFrame& f, uint32_t index, Atom* sp);
    static Atom* setSuper(InterpreterFrame& f, uint32_t index, Atom* sp);
    static Atom* callSuper(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp, bool keepResult);
    static Atom* constructSuper(InterpreterFrame& f, uint32_t argc, Atom* sp);

    // callproperty (lex: callproplex), callpropvoid (keepResult false).
    static Atom* callProperty(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp, bool lex, bool keepResult);
    static Atom* constructProperty(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp);
    static Atom* call(InterpreterFrame& f, uint32_t argc, Atom* sp);
    static Atom* construct(InterpreterFrame& f, uint32_t argc, Atom* sp);
    static Atom* callMethod(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp);
    static Atom* callStatic(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp);
    static Atom* applyType(InterpreterFrame& f, uint32_t argc, Atom* sp);

    // ---- Scopes and lookup.
    static void pushScope(InterpreterFrame& f, Atom value, bool with);
    static void popScope(InterpreterFrame& f);
    static Atom* findProperty(InterpreterFrame& f, uint32_t index, Atom* sp, bool strict);
    static Atom getLex(InterpreterFrame& f, uint32_t index);
    static Atom findDef(InterpreterFrame& f, uint32_t index);
    static Atom getSlot(InterpreterFrame& f, Atom object, uint32_t slot);
    static void setSlot(InterpreterFrame& f, Atom object, uint32_t slot, Atom value);

    // ---- Object creation.
    static Atom* newObject(InterpreterFrame& f, uint32_t pairs, Atom* sp);
    static Atom* newArray(InterpreterFrame& f, uint32_t count, Atom* sp);
    static Atom newClass(InterpreterFrame& f, uint32_t index, Atom base);
    static Atom newFunction(InterpreterFrame& f, uint32_t index);
    static Atom newCatch(InterpreterFrame& f, uint32_t index);
};
