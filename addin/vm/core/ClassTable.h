#pragma once
// The builtin class objects by class index of the builtin library, made on first use by reading
// the class's name from the global object of the script that defines it.

#include <cstdint>

#include "vm/memory/GCObject.h"

class ClassClosure;
class Multiname;
class ZvmObject;
class ScriptBinding;
class Toplevel;

class ClassTable : public zvm::GCTraceableObject {
public:
    static ClassTable* create(zvm::GC* gc, Toplevel* toplevel, ScriptBinding* script, uint32_t count);
    ~ClassTable() override;

    uint32_t count() const { return m_count; }
    ScriptBinding* script() const { return m_script; }
    // An index past the builtin classes, or a class no script of the library defines, stops the
    // process.
    ClassClosure* getClass(uint32_t index);
    // Null until made.
    ClassClosure* peekClass(uint32_t index) const { return index < m_count ? m_classes[index] : nullptr; }
    void setClassIfAbsent(uint32_t index, ClassClosure* cls);

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    ClassTable(Toplevel* toplevel, ScriptBinding* script, uint32_t count);
    // The class a global object holds under the name, or null (nothing is thrown).
    ClassClosure* classOn(ZvmObject* global, const Multiname* name);

    zvm::GCMember<Toplevel> m_toplevel;
    zvm::GCMember<ScriptBinding> m_script;
    uint32_t m_count;
    ClassClosure* m_classes[1];
};
