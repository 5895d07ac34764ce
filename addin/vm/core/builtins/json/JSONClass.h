#pragma once
// The class object of JSON: the natives under the script's parse and stringify. It has no
// instances; as3ns is the namespace stringify looks in first for a toJSON method.

#include "vm/core/ClassClosure.h"

class ArrayObject;
class Namespace;

class JSONClass : public ClassClosure {
public:
    explicit JSONClass(VTable* cvtable);
    ~JSONClass() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;
    static ClassClosure* create(VTable* cvtable);

    Namespace* as3ns() const { return m_as3ns; }
    void setAs3ns(Namespace* ns) { m_as3ns = ns; }

    // The value of the whole text (SyntaxError 1132 for any fault of it).
    Atom parseCore(String* text);
    // The text of the value, or null when the value itself is skipped.
    String* stringifySpecializedToString(Atom value, ArrayObject* propertyList, ZvmObject* replacer, String* gap);

private:
#define JSON_CLASS_FIELDS(F) F(zvm::RCMember<Namespace>, m_as3ns)
    JSON_CLASS_FIELDS(ZVM_GC_DECLARE_FIELD)
};
