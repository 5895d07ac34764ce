#pragma once
// The static natives behind Array's script methods. Each takes the receiver first and works on
// any object through the element operations of ZvmObject, trying the ArrayObject fast paths
// first; a receiver that is no object gets the value each native names for that case.

#include <cstdint>

#include "vm/core/Atom.h"

class ArrayObject;
class Toplevel;

class ArrayNatives {
public:
    static Atom _pop(Toplevel* top, Atom receiver);
    static Atom _reverse(Toplevel* top, Atom receiver);
    static ArrayObject* _concat(Toplevel* top, Atom receiver, ArrayObject* args);
    static Atom _shift(Toplevel* top, Atom receiver);
    static ArrayObject* _slice(Toplevel* top, Atom receiver, double start, double end);
    static uint32_t _unshift(Toplevel* top, Atom receiver, ArrayObject* args);
    static ArrayObject* _splice(Toplevel* top, Atom receiver, ArrayObject* args);
    static int32_t _indexOf(Toplevel* top, Atom receiver, Atom value, int32_t from);
    static int32_t _lastIndexOf(Toplevel* top, Atom receiver, Atom value, int32_t from);
    // sep undefined joins with ",".
    static Atom _join(Toplevel* top, Atom receiver, Atom sep);
    static bool _every(Toplevel* top, Atom receiver, Atom callback, Atom thisObject);
    static bool _some(Toplevel* top, Atom receiver, Atom callback, Atom thisObject);
    static void _forEach(Toplevel* top, Atom receiver, Atom callback, Atom thisObject);
    static ArrayObject* _map(Toplevel* top, Atom receiver, Atom callback, Atom thisObject);
    static ArrayObject* _filter(Toplevel* top, Atom receiver, Atom callback, Atom thisObject);
    // args: an optional compare function, then options; or options alone.
    static Atom _sort(Toplevel* top, Atom receiver, ArrayObject* args);
    // names: a field name or an Array of them; options: a number or an Array of one per name.
    static Atom _sortOn(Toplevel* top, Atom receiver, Atom names, Atom options);
    // The length setter of the script library: a uint sets it, another value raises RangeError
    // 2108 where the content asks for that, else sets its uint conversion.
    static void set_length(Toplevel* top, ArrayObject* array, Atom raw);
};
