#include "vm/core/builtins/json/JSONClass.h"

#include "vm/core/Namespace.h"
#include "vm/core/builtins/json/JSONParser.h"
#include "vm/core/builtins/json/JSONStringifier.h"

JSONClass::JSONClass(VTable* cvtable) : ClassClosure(cvtable, &ClassClosure::createInstanceFails) {}

JSONClass::~JSONClass() { m_as3ns = nullptr; }

bool JSONClass::gcTrace(zvm::GC* gc, size_t cursor) {
    ClassClosure::gcTrace(gc, cursor);
    JSON_CLASS_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

ClassClosure* JSONClass::create(VTable* cvtable) { return createNative<JSONClass>(cvtable); }

Atom JSONClass::parseCore(String* text) { return JSONParser::parse(toplevel(), text); }

String* JSONClass::stringifySpecializedToString(Atom value, ArrayObject* propertyList, ZvmObject* replacer,
                                                String* gap) {
    return JSONStringifier::stringify(toplevel(), value, propertyList, replacer, gap, m_as3ns);
}
