// The natives of the builtin library's collections: Array, the four vector classes and
// Dictionary, forwarding to the core's C++ classes. A static's receiver is the class object; the
// script methods pass the instance they work on as the first argument.
#include "zvmbuiltinNatives.h"

#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayNatives.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/DictionaryObject.h"
#include "vm/core/builtins/VectorObject.h"

namespace zvmbuiltin {

namespace {

constexpr int32_t kArrayIndexNotInteger = 1005;  // RangeError: a length that is no uint

ZvmObject* objectOf(ScriptObject* self) { return reinterpret_cast<ZvmObject*>(self); }
Toplevel* toplevelOf(ScriptObject* self) { return objectOf(self)->toplevel(); }
// Declared Array parameters arrive coerced: an Array, or null.
ArrayObject* arrayOf(ScriptObject* value) { return value == nullptr ? nullptr : objectOf(value)->asArrayObject(); }
Atom atomOf(ScriptObject* value) { return value == nullptr ? kNullAtom : objectOf(value)->toAtom(); }
ScriptObject* scriptObject(ZvmObject* value) { return reinterpret_cast<ScriptObject*>(value); }
String* stringOf(Atom value) { return static_cast<String*>(atomPtr(value)); }

}  // namespace

// ---- Array's instance natives: the receiver is an Array (or a subclass's instance).
uint32_t Array_getLength(ZvmCore*, ScriptObject* self) { return objectOf(self)->asArrayObject()->getLength(); }
void Array_setLength(ZvmCore*, ScriptObject* self, ThunkAtom raw) {
    ArrayNatives::set_length(toplevelOf(self), objectOf(self)->asArrayObject(), raw);
}
uint32_t Array_push(ZvmCore*, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest) {
    return objectOf(self)->asArrayObject()->push(rest, static_cast<int32_t>(restCount));
}
uint32_t Array_unshift(ZvmCore*, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest) {
    return objectOf(self)->asArrayObject()->unshift(rest, static_cast<int32_t>(restCount));
}
void Array_insertAt(ZvmCore*, ScriptObject* self, int32_t index, ThunkAtom element) {
    objectOf(self)->asArrayObject()->insertAt(index, element);
}
ThunkAtom Array_removeAt(ZvmCore*, ScriptObject* self, int32_t index) {
    return objectOf(self)->asArrayObject()->removeAt(index);
}

// ---- Array's statics.
void Array__init(ZvmCore* core, ScriptObject* self, ThunkAtom receiver, ScriptObject* argsObject) {
    ArrayObject* args = arrayOf(argsObject);
    ZvmObject* o = static_cast<ZvmObject*>(atomPtr(receiver));
    ArrayObject* array = atomKind(receiver) == kObjectType && o != nullptr ? o->asArrayObject() : nullptr;
    if (array == nullptr || args == nullptr) return;
    uint32_t argc = args->getLength();
    if (argc == 1) {
        Atom first = args->getUintProperty(0);
        if (atomKind(first) == kIntegerType || atomKind(first) == kDoubleType) {
            double n = core->number(first);
            uint32_t length = ZvmCore::doubleToUint32(n);
            if (static_cast<double>(length) != n)
                toplevelOf(self)->throwRangeErrorArg(kArrayIndexNotInteger, core->string(first));
            array->setLength(length);
            return;
        }
    }
    // One element at a time: the arguments may be many, and a copy of them would be a temporary
    // the collector does not see.
    for (uint32_t i = 0; i < argc; ++i) array->push(args->getUintProperty(i));
}
String* Array__join(ZvmCore*, ScriptObject* self, ThunkAtom o, ThunkAtom sep) {
    return stringOf(ArrayNatives::_join(toplevelOf(self), o, sep));
}
ThunkAtom Array__pop(ZvmCore*, ScriptObject* self, ThunkAtom o) { return ArrayNatives::_pop(toplevelOf(self), o); }
ThunkAtom Array__reverse(ZvmCore*, ScriptObject* self, ThunkAtom o) {
    return ArrayNatives::_reverse(toplevelOf(self), o);
}
ScriptObject* Array__concat(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* args) {
    return scriptObject(ArrayNatives::_concat(toplevelOf(self), o, arrayOf(args)));
}
ThunkAtom Array__shift(ZvmCore*, ScriptObject* self, ThunkAtom o) { return ArrayNatives::_shift(toplevelOf(self), o); }
ScriptObject* Array__slice(ZvmCore*, ScriptObject* self, ThunkAtom o, double start, double end) {
    return scriptObject(ArrayNatives::_slice(toplevelOf(self), o, start, end));
}
uint32_t Array__unshift(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* args) {
    return ArrayNatives::_unshift(toplevelOf(self), o, arrayOf(args));
}
ScriptObject* Array__splice(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* args) {
    return scriptObject(ArrayNatives::_splice(toplevelOf(self), o, arrayOf(args)));
}
ThunkAtom Array__sort(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* args) {
    return ArrayNatives::_sort(toplevelOf(self), o, arrayOf(args));
}
ThunkAtom Array__sortOn(ZvmCore*, ScriptObject* self, ThunkAtom o, ThunkAtom names, ThunkAtom options) {
    return ArrayNatives::_sortOn(toplevelOf(self), o, names, options);
}
int32_t Array__indexOf(ZvmCore*, ScriptObject* self, ThunkAtom o, ThunkAtom x, int32_t from) {
    return ArrayNatives::_indexOf(toplevelOf(self), o, x, from);
}
int32_t Array__lastIndexOf(ZvmCore*, ScriptObject* self, ThunkAtom o, ThunkAtom x, int32_t from) {
    return ArrayNatives::_lastIndexOf(toplevelOf(self), o, x, from);
}
bool Array__every(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* callback, ThunkAtom thisObject) {
    return ArrayNatives::_every(toplevelOf(self), o, atomOf(callback), thisObject);
}
bool Array__some(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* callback, ThunkAtom thisObject) {
    return ArrayNatives::_some(toplevelOf(self), o, atomOf(callback), thisObject);
}
void Array__forEach(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* callback, ThunkAtom thisObject) {
    ArrayNatives::_forEach(toplevelOf(self), o, atomOf(callback), thisObject);
}
ScriptObject* Array__map(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* callback, ThunkAtom thisObject) {
    return scriptObject(ArrayNatives::_map(toplevelOf(self), o, atomOf(callback), thisObject));
}
ScriptObject* Array__filter(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* callback, ThunkAtom thisObject) {
    return scriptObject(ArrayNatives::_filter(toplevelOf(self), o, atomOf(callback), thisObject));
}

}  // namespace zvmbuiltin

// ---- The vector classes: one set of natives per class (the receiver is a vector of it), all
// forwarding to VectorBaseObject.
namespace zvmbuiltin {

namespace {
VectorBaseObject* vectorOf(ScriptObject* self) { return reinterpret_cast<VectorBaseObject*>(self); }
ScriptObject* scriptVector(VectorBaseObject* v) { return reinterpret_cast<ScriptObject*>(v); }
}  // namespace

// clang-format off
#define ZVM_VECTOR_NATIVES(P)                                                                                  \
    void P##_setLength(ZvmCore*, ScriptObject* self, uint32_t n) { vectorOf(self)->setLength(n); }            \
    bool P##_getFixed(ZvmCore*, ScriptObject* self) { return vectorOf(self)->isFixed(); }                     \
    void P##_setFixed(ZvmCore*, ScriptObject* self, bool fixed) { vectorOf(self)->setFixed(fixed); }          \
    uint32_t P##_push(ZvmCore*, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest) {              \
        return vectorOf(self)->pushValues(static_cast<int32_t>(restCount), rest);                             \
    }                                                                                                          \
    uint32_t P##_unshift(ZvmCore*, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest) {           \
        return vectorOf(self)->unshiftValues(static_cast<int32_t>(restCount), rest);                          \
    }                                                                                                          \
    ThunkAtom P##_pop(ZvmCore*, ScriptObject* self) { return vectorOf(self)->pop(); }                         \
    ThunkAtom P##_shift(ZvmCore*, ScriptObject* self) { return vectorOf(self)->shift(); }                     \
    void P##_insertAt(ZvmCore*, ScriptObject* self, int32_t index, ThunkAtom element) {                       \
        vectorOf(self)->insertAt(index, element);                                                             \
    }                                                                                                          \
    ThunkAtom P##_removeAt(ZvmCore*, ScriptObject* self, int32_t index) { return vectorOf(self)->removeAt(index); } \
    ScriptObject* P##_concat(ZvmCore*, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest) {       \
        return scriptVector(vectorOf(self)->concat(static_cast<int32_t>(restCount), rest));                   \
    }                                                                                                          \
    String* P##_join(ZvmCore*, ScriptObject* self, String* sep) { return vectorOf(self)->join(sep); }         \
    int32_t P##_indexOf(ZvmCore*, ScriptObject* self, ThunkAtom x, double from) {                             \
        return vectorOf(self)->indexOf(x, from);                                                              \
    }                                                                                                          \
    int32_t P##_lastIndexOf(ZvmCore*, ScriptObject* self, ThunkAtom x, double from) {                         \
        return vectorOf(self)->lastIndexOf(x, from);                                                          \
    }                                                                                                          \
    ScriptObject* P##_slice(ZvmCore*, ScriptObject* self, double start, double end) {                         \
        return scriptVector(vectorOf(self)->slice(start, end));                                               \
    }                                                                                                          \
    ScriptObject* P##_splice(ZvmCore*, ScriptObject* self, double start, double deleteCount, uint32_t restCount, \
                             const ThunkAtom* rest) {                                                          \
        return scriptVector(vectorOf(self)->splice(start, deleteCount, static_cast<int32_t>(restCount), rest)); \
    }                                                                                                          \
    ThunkAtom P##_map(ZvmCore*, ScriptObject* self, ScriptObject* callback, ThunkAtom thisObject) {           \
        return vectorOf(self)->mapMethod(atomOf(callback), thisObject);                                       \
    }                                                                                                          \
    ScriptObject* P##_filter(ZvmCore*, ScriptObject* self, ScriptObject* callback, ThunkAtom thisObject) {    \
        return scriptVector(vectorOf(self)->filter(atomOf(callback), thisObject));                            \
    }                                                                                                          \
    ScriptObject* P##_reverse(ZvmCore*, ScriptObject* self) {                                                  \
        vectorOf(self)->reverse();                                                                             \
        return self;                                                                                           \
    }                                                                                                          \
    bool P##__every(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* callback, ThunkAtom thisObject) { \
        return ArrayNatives::_every(toplevelOf(self), o, atomOf(callback), thisObject);                       \
    }                                                                                                          \
    bool P##__some(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* callback, ThunkAtom thisObject) {  \
        return ArrayNatives::_some(toplevelOf(self), o, atomOf(callback), thisObject);                        \
    }                                                                                                          \
    void P##__forEach(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* callback, ThunkAtom thisObject) { \
        ArrayNatives::_forEach(toplevelOf(self), o, atomOf(callback), thisObject);                            \
    }                                                                                                          \
    ThunkAtom P##__sort(ZvmCore*, ScriptObject* self, ThunkAtom o, ScriptObject* args) {                      \
        return ArrayNatives::_sort(toplevelOf(self), o, arrayOf(args));                                       \
    }
// clang-format on

ZVM_VECTOR_NATIVES(VectorObject)
ZVM_VECTOR_NATIVES(VectorInt)
ZVM_VECTOR_NATIVES(VectorUInt)
ZVM_VECTOR_NATIVES(VectorDouble)

#undef ZVM_VECTOR_NATIVES

}  // namespace zvmbuiltin

// ---- Dictionary.
namespace zvmbuiltin {

void Dictionary_init(ZvmCore*, ScriptObject* self, bool weakKeys) {
    reinterpret_cast<DictionaryObject*>(self)->init(weakKeys);
}

}  // namespace zvmbuiltin
