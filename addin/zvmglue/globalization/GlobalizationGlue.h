#pragma once
// The script objects of the globalization package: each holds one service of the globalization
// library (a locale record, a collator, a number or date format, a case mapper), closed by its
// finalizer, and the status of the last operation that wrote one. The helpers are what every
// class's natives share.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class ScriptObject;
class String;
class ZvmCore;
struct LocaleRecord;
struct ServiceLocales;

class GlobalizationObject final : public ZvmObject {
public:
    using Closer = void (*)(void*);

    GlobalizationObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ~GlobalizationObject() override;

    // Takes ownership of a service; what was held before is closed.
    void Attach(void* service, Closer close);
    template <class T>
    T* service() const {
        return static_cast<T*>(m_service);
    }
    int32_t* status() { return &m_status; }

private:
    void* m_service = nullptr;
    Closer m_close = nullptr;
    int32_t m_status = 0;
};

class GlobalizationClass final : public ClassClosure {
public:
    explicit GlobalizationClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

namespace zvmglue::globalization {

GlobalizationObject* ObjectOf(ScriptObject* self);
// TypeError 2007 naming the argument when value is null.
void CheckNull(ScriptObject* self, const void* value, const char* name);
[[noreturn]] void ThrowNullArgument(ScriptObject* self, const char* name);
// IllegalOperationError 1067 with the text.
[[noreturn]] void ThrowGlobalizationError(ScriptObject* self, const char* text);
// A locale record for a script name (null: "i-default"); the caller closes it.
LocaleRecord* LocaleFromName(String* name, int32_t* status);
String* StatusString(ZvmCore* core, int32_t status);
// The canonical identifier of a service's actual (which 0) or requested (2) locale.
String* ServiceLocaleName(ZvmCore* core, const ServiceLocales* locales, int32_t which);
// A new script string from UTF-16 units.
String* NewString(ZvmCore* core, const char16_t* units, int32_t length);
// Whether text is the interned constant string (the service arguments compare by identity).
bool IsConstant(ZvmCore* core, String* text, const char* constant);

}  // namespace zvmglue::globalization
