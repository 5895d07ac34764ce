// The VM's builtin library: the classes the engine finds by their fixed indexes, in that order
// (classes.txt pins them). Class bodies stay empty until their natives are built; a `native`
// member that no C++ code implements yet is a stub raising an internal error.
package {

// The namespace of the builtin classes' own methods: script code compiled for the public
// namespace reaches the prototype functions, which forward to these.
namespace AS3 = "http://quenth.dev/2024/builtin";

// The global constants every program reads by name.
public const NaN: Number = 0 / 0;
public const Infinity: Number = 1 / 0;
public const undefined: * = void 0;

// The root class declares no methods: the global object's method table shares its layout before
// the class exists.
[native(cls="ObjectClass")]
public dynamic class Object {
    public function Object() {}
    // The natives behind the prototype functions take the receiver first.
    static native function _hasOwnProperty(o: *, name: *): Boolean;
    static native function _propertyIsEnumerable(o: *, name: *): Boolean;
    static native function _setPropertyIsEnumerable(o: *, name: *, flag: Boolean): void;
    static native function _isPrototypeOf(o: *, v: *): Boolean;
    static native function _toString(o: *): String;
    // The natives behind the package-level functions (globals.zs): the global object is an
    // Object, so its natives are this class's.
    static native function _decodeURI(uri: String): String;
    static native function _decodeURIComponent(uri: String): String;
    static native function _encodeURI(uri: String): String;
    static native function _encodeURIComponent(uri: String): String;
    static native function _escape(s: String): String;
    static native function _unescape(s: String): String;
    static native function _isNaN(n: Number): Boolean;
    static native function _isFinite(n: Number): Boolean;
    static native function _parseInt(s: String, radix: int): Number;
    static native function _parseFloat(s: String): Number;
    static native function _isXMLName(value: *): Boolean;
    static native function _registerClassAlias(aliasName: String, classObject: Class): void;
    static native function _getClassByAlias(aliasName: String): Class;
    static native function _bugzilla(n: int): Boolean;
    // Marks every property of a prototype not enumerable, after its functions are installed.
    static function _dontEnumPrototype(proto: Object): void {
        for (var name: String in proto) Object._setPropertyIsEnumerable(proto, name, false);
    }
}

[native(cls="ClassClass")]
public dynamic class Class {
    native function get prototype(): *;
}

[native(cls="FunctionClass", instance="FunctionObject")]
public dynamic class Function {
    native function get length(): int;
    native function get prototype(): *;
    native function set prototype(p: *): void;
    AS3 native function call(thisArg: * = undefined, ...args): *;
    AS3 native function apply(thisArg: * = undefined, argArray: * = undefined): *;
}

[native(cls="NamespaceClass")]
public final class Namespace {
    // A namespace is an atom of its own, no object: the natives take it as an argument.
    public function get uri(): String { return uriOf(this); }
    public function get prefix(): * { return prefixOf(this); }
    private static native function uriOf(ns: *): String;
    private static native function prefixOf(ns: *): *;
}

[native(cls="BooleanClass")]
public final class Boolean {
    public static const length: int = 1;
    AS3 function toString(): String { return this ? "true" : "false"; }
    AS3 function valueOf(): Boolean { return this; }
}

[native(cls="NumberClass")]
public final class Number {
    public static const NaN: Number = NaN;
    public static const NEGATIVE_INFINITY: Number = -Infinity;
    public static const POSITIVE_INFINITY: Number = Infinity;
    // Read through the native each time: where subnormals are flushed it is the smallest normal
    // double. A getter keeps the class initialiser free of calls.
    public static function get MIN_VALUE(): Number { return Number._minValue(); }
    public static const MAX_VALUE: Number = 1.7976931348623157e+308;
    public static const E: Number = 2.718281828459045;
    public static const LN10: Number = 2.302585092994046;
    public static const LN2: Number = 0.6931471805599453;
    public static const LOG10E: Number = 0.4342944819032518;
    public static const LOG2E: Number = 1.4426950408889634;
    public static const PI: Number = 3.141592653589793;
    public static const SQRT1_2: Number = 0.7071067811865476;
    public static const SQRT2: Number = 1.4142135623730951;
    public static const length: int = 1;
    // The conversion modes of _convert.
    static const DTOSTR_FIXED: int = 1;
    static const DTOSTR_PRECISION: int = 2;
    static const DTOSTR_EXPONENTIAL: int = 3;

    static native function _numberToString(n: Number, radix: int): String;
    static native function _convert(n: Number, precision: int, mode: int): String;
    static native function _minValue(): Number;

    public static native function abs(x: Number): Number;
    public static native function acos(x: Number): Number;
    public static native function asin(x: Number): Number;
    public static native function atan(x: Number): Number;
    public static native function ceil(x: Number): Number;
    public static native function cos(x: Number): Number;
    public static native function exp(x: Number): Number;
    public static native function floor(x: Number): Number;
    public static native function log(x: Number): Number;
    public static native function round(x: Number): Number;
    public static native function sin(x: Number): Number;
    public static native function sqrt(x: Number): Number;
    public static native function tan(x: Number): Number;
    public static native function atan2(y: Number, x: Number): Number;
    public static native function pow(x: Number, y: Number): Number;
    public static native function max(x: Number = -Infinity, y: Number = -Infinity, ...rest): Number;
    public static native function min(x: Number = Infinity, y: Number = Infinity, ...rest): Number;
    public static native function random(): Number;

    AS3 function toString(radix: * = 10): String { return _numberToString(this, radix); }
    AS3 function valueOf(): Number { return this; }
    AS3 function toExponential(p: * = 0): String { return _convert(this, int(p), DTOSTR_EXPONENTIAL); }
    // The declared default is 0, so only an explicit undefined or null gives the plain text.
    AS3 function toPrecision(p: * = 0): String {
        if (p == undefined) return _numberToString(this, 10);
        return _convert(this, int(p), DTOSTR_PRECISION);
    }
    AS3 function toFixed(p: * = 0): String { return _convert(this, int(p), DTOSTR_FIXED); }
}

[native(cls="IntClass")]
public final class int {
    public static const MIN_VALUE: int = -2147483648;
    public static const MAX_VALUE: int = 2147483647;
    public static const length: int = 1;
    // The text forms are Number's.
    AS3 function toString(radix: * = 10): String { var n: Number = this; return n.AS3::toString(radix); }
    AS3 function valueOf(): int { return this; }
    AS3 function toExponential(p: * = 0): String { var n: Number = this; return n.AS3::toExponential(p); }
    AS3 function toPrecision(p: * = 0): String { var n: Number = this; return n.AS3::toPrecision(p); }
    AS3 function toFixed(p: * = 0): String { var n: Number = this; return n.AS3::toFixed(p); }
}

[native(cls="UIntClass")]
public final class uint {
    public static const MIN_VALUE: uint = 0;
    public static const MAX_VALUE: uint = 4294967295;
    public static const length: int = 1;
    AS3 function toString(radix: * = 10): String { var n: Number = this; return n.AS3::toString(radix); }
    AS3 function valueOf(): uint { return this; }
    AS3 function toExponential(p: * = 0): String { var n: Number = this; return n.AS3::toExponential(p); }
    AS3 function toPrecision(p: * = 0): String { var n: Number = this; return n.AS3::toPrecision(p); }
    AS3 function toFixed(p: * = 0): String { var n: Number = this; return n.AS3::toFixed(p); }
}

[native(cls="StringClass")]
public final class String {
    // A string is an atom, no object: the methods pass the receiver, as a String, to statics.
    // Positions that are undefined take the JavaScript meaning (the end), hence the `*` types.
    public function get length(): int { return String._length(String(this)); }
    public function charAt(i: * = 0): String { return String._charAt(String(this), Number(i)); }
    public function charCodeAt(i: * = 0): Number { return String._charCodeAt(String(this), Number(i)); }
    public function concat(...args): String {
        var s: String = String(this);
        for (var i: int = 0; i < args.length; i++) s += String(args[i]);
        return s;
    }
    public static native function fromCharCode(...codes): String;
    public function indexOf(x: * = undefined, from: * = 0): int {
        return String._indexOf(String(this), String(x), Number(from));
    }
    public function lastIndexOf(x: * = undefined, from: * = 2147483647): int {
        return String._lastIndexOf(String(this), String(x), Number(from));
    }
    public function localeCompare(other: * = undefined): int { return String._localeCompare(String(this), other); }
    public function slice(start: * = 0, end: * = 2147483647): String {
        return String._slice(String(this), Number(start), end === undefined ? 2147483647 : Number(end));
    }
    public function substr(start: * = 0, count: * = 2147483647): String {
        return String._substr(String(this), Number(start), count === undefined ? 2147483647 : Number(count));
    }
    public function substring(start: * = 0, end: * = 2147483647): String {
        return String._substring(String(this), Number(start), end === undefined ? 2147483647 : Number(end));
    }
    public function toLowerCase(): String { return String._toLowerCase(String(this)); }
    public function toUpperCase(): String { return String._toUpperCase(String(this)); }
    public function toLocaleLowerCase(): String { return String._toLowerCase(String(this)); }
    public function toLocaleUpperCase(): String { return String._toUpperCase(String(this)); }
    public function toString(): String { return String(this); }
    public function valueOf(): String { return String(this); }
    static native function _length(s: String): int;
    static native function _charAt(s: String, i: Number): String;
    static native function _charCodeAt(s: String, i: Number): Number;
    static native function _indexOf(s: String, x: String, from: Number): int;
    static native function _lastIndexOf(s: String, x: String, from: Number): int;
    static native function _localeCompare(s: String, other: *): int;
    static native function _slice(s: String, start: Number, end: Number): String;
    static native function _substr(s: String, start: Number, count: Number): String;
    static native function _substring(s: String, start: Number, end: Number): String;
    static native function _toLowerCase(s: String): String;
    static native function _toUpperCase(s: String): String;

    // The pattern methods: the receiver as a String, then the natives of the class.
    static native function _match(s: String, pattern: *): Array;
    static native function _replace(s: String, pattern: *, replacement: *): String;
    static native function _search(s: String, pattern: *): int;
    static native function _split(s: String, delimiter: *, limit: uint): Array;
    public function match(pattern: * = undefined): Array { return String._match(String(this), pattern); }
    public function replace(pattern: * = undefined, replacement: * = undefined): String {
        return String._replace(String(this), pattern, replacement);
    }
    public function search(pattern: * = undefined): int { return String._search(String(this), pattern); }
    public function split(delimiter: * = undefined, limit: * = 4294967295): Array {
        // undefined and null mean no limit; anything else is its ToUint32 (so -1 is none too).
        var n: uint = limit == undefined ? 4294967295 : uint(limit);
        return String._split(String(this), delimiter, n);
    }
}

[native(cls="ArrayClass", instance="ArrayObject")]
public dynamic class Array {
    public static const CASEINSENSITIVE: uint = 1;
    public static const DESCENDING: uint = 2;
    public static const UNIQUESORT: uint = 4;
    public static const RETURNINDEXEDARRAY: uint = 8;
    public static const NUMERIC: uint = 16;
    // The class's own length: the constructor's declared arguments, as for a function.
    public static const length: int = 1;

    // One number argument is the length, anything else the elements.
    public function Array(...args) { _init(this, args); }

    native function get length(): uint;
    // The raw value, so that a length that is no uint can be refused where the content asks.
    native function set length(n: *): void;

    // Instance natives over the array's own storage.
    AS3 native function push(...args): uint;
    AS3 native function unshift(...args): uint;
    native function insertAt(index: int, element: *): void;
    native function removeAt(index: int): *;

    // The builtin namespace's methods forward to the generic statics; the prototype's functions
    // of the same names do the same for any receiver.
    AS3 function join(sep: * = undefined): String { return _join(this, sep); }
    AS3 function toString(): String { return _join(this, ","); }
    AS3 function toLocaleString(): String { return _toLocaleString(this); }
    AS3 function pop(): * { return _pop(this); }
    AS3 function reverse(): Array { return _reverse(this); }
    AS3 function concat(...args): Array { return _concat(this, args); }
    AS3 function shift(): * { return _shift(this); }
    AS3 function slice(A: * = 0, B: * = 4294967295): Array { return _slice(this, Number(A), Number(B)); }
    AS3 function splice(...args): * {
        if (args.length == 0) return undefined;
        return _splice(this, args);
    }
    AS3 function sort(...args): * { return _sort(this, args); }
    AS3 function sortOn(names: *, options: * = 0): * { return _sortOn(this, names, options); }
    AS3 function indexOf(x: *, from: * = 0): int { return _indexOf(this, x, int(from)); }
    AS3 function lastIndexOf(x: *, from: * = 2147483647): int { return _lastIndexOf(this, x, int(from)); }
    AS3 function every(callback: Function, thisObject: * = null): Boolean { return _every(this, callback, thisObject); }
    AS3 function some(callback: Function, thisObject: * = null): Boolean { return _some(this, callback, thisObject); }
    AS3 function forEach(callback: Function, thisObject: * = null): void { _forEach(this, callback, thisObject); }
    AS3 function map(callback: Function, thisObject: * = null): Array { return _map(this, callback, thisObject); }
    AS3 function filter(callback: Function, thisObject: * = null): Array { return _filter(this, callback, thisObject); }

    // Any object with a length and indexed properties serves as the receiver.
    static function _toLocaleString(o: *): String {
        var n: uint = uint(o.length);
        var out: String = "";
        for (var i: uint = 0; i < n; i++) {
            if (i > 0) out += ",";
            var e: * = o[i];
            if (e !== null && e !== undefined) out += e.toLocaleString();
        }
        return out;
    }
    static function _genericPush(o: *, args: Array): uint {
        var n: uint = uint(o.length);
        for (var i: uint = 0; i < args.length; i++) o[n++] = args[i];
        o.length = n;
        return n;
    }
    static function _genericUnshift(o: *, args: Array): uint {
        var len: uint = uint(o.length);
        var argc: uint = args.length;
        // From the top down, so that no element is overwritten before it moved.
        for (var k: uint = len; k > 0; k--) {
            var from: uint = k - 1;
            var to: uint = k + argc - 1;
            if (from in o) o[to] = o[from];
            else delete o[to];
        }
        for (var j: uint = 0; j < argc; j++) o[j] = args[j];
        o.length = len + argc;
        return o.length;
    }
    // Run once by the library's script, with the prototype of Array.
    static function _installPrototype(p: Object): void {
        p.join = function(sep: * = undefined): String { return Array._join(this, sep); };
        p.toString = function(): String { var a: Array = this; return Array._join(a, ","); };
        p.toLocaleString = function(): String { return Array._toLocaleString(this); };
        p.push = function(...args): uint { return Array._genericPush(this, args); };
        p.unshift = function(...args): uint {
            if (this is Array) return Array._unshift(this, args);
            return Array._genericUnshift(this, args);
        };
        p.pop = function(): * { return Array._pop(this); };
        p.reverse = function(): * { return Array._reverse(this); };
        p.concat = function(...args): Array { return Array._concat(this, args); };
        p.shift = function(): * { return Array._shift(this); };
        p.slice = function(A: * = 0, B: * = 4294967295): Array { return Array._slice(this, Number(A), Number(B)); };
        p.splice = function(...args): * {
            if (args.length == 0) return undefined;
            return Array._splice(this, args);
        };
        p.sort = function(...args): * { return Array._sort(this, args); };
        p.sortOn = function(names: * = undefined, options: * = 0): * { return Array._sortOn(this, names, options); };
        p.indexOf = function(x: * = undefined, from: * = 0): int { return Array._indexOf(this, x, int(from)); };
        p.lastIndexOf = function(x: * = undefined, from: * = 2147483647): int { return Array._lastIndexOf(this, x, int(from)); };
        p.every = function(callback: Function = null, thisObject: * = null): Boolean { return Array._every(this, callback, thisObject); };
        p.some = function(callback: Function = null, thisObject: * = null): Boolean { return Array._some(this, callback, thisObject); };
        p.forEach = function(callback: Function = null, thisObject: * = null): void { Array._forEach(this, callback, thisObject); };
        p.map = function(callback: Function = null, thisObject: * = null): Array { return Array._map(this, callback, thisObject); };
        p.filter = function(callback: Function = null, thisObject: * = null): Array { return Array._filter(this, callback, thisObject); };
        Object._dontEnumPrototype(p);
    }

    private static native function _init(a: *, args: Array): void;
    private static native function _join(o: *, sep: *): String;
    private static native function _pop(o: *): *;
    private static native function _reverse(o: *): *;
    private static native function _concat(o: *, args: Array): Array;
    private static native function _shift(o: *): *;
    private static native function _slice(o: *, A: Number, B: Number): Array;
    private static native function _unshift(o: *, args: Array): uint;
    private static native function _splice(o: *, args: Array): Array;
    private static native function _sort(o: *, args: Array): *;
    private static native function _sortOn(o: *, names: *, options: *): *;
    private static native function _indexOf(o: *, x: *, from: int): int;
    private static native function _lastIndexOf(o: *, x: *, from: int): int;
    private static native function _every(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _some(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _forEach(o: *, callback: Function, thisObject: *): void;
    private static native function _map(o: *, callback: Function, thisObject: *): Array;
    private static native function _filter(o: *, callback: Function, thisObject: *): Array;
}

}

// The vector classes keep the package that compiled movies name them by.
package __AS3__.vec {

[native(cls="VectorClass", instance="ObjectVectorObject")]
public dynamic class Vector {
    // Run once per vector class by the library's script, with its prototype and a function that
    // casts a receiver to that class (TypeError 1034 for any other object). The functions do the
    // work of the builtin namespace's methods of the same names on the cast receiver.
    static function _installPrototype(p: Object, cast: Function): void {
        p.toString = function(): String { return cast(this).AS3::toString(); };
        p.join = function(sep: * = ","): String { return cast(this).AS3::join(sep); };
        // The native appends the converted arguments (RangeError 1126 on a fixed vector) without
        // the untyped length reads a script loop here would make.
        p.push = function(...args): uint { var v: * = cast(this); return v.AS3::push.AS3::apply(v, args); };
        p.unshift = function(...args): uint { var v: * = cast(this); return v.AS3::unshift.AS3::apply(v, args); };
        p.pop = function(): * { return cast(this).AS3::pop(); };
        p.shift = function(): * { return cast(this).AS3::shift(); };
        p.reverse = function(): * { return cast(this).AS3::reverse(); };
        p.concat = function(...items): * { var v: * = cast(this); return v.AS3::concat.AS3::apply(v, items); };
        p.slice = function(start: * = 0, end: * = 2147483647): * { return cast(this).AS3::slice(start, end); };
        p.splice = function(...args): * { var v: * = cast(this); return v.AS3::splice.AS3::apply(v, args); };
        p.indexOf = function(x: * = undefined, from: * = 0): int { return cast(this).AS3::indexOf(x, from); };
        p.lastIndexOf = function(x: * = undefined, from: * = 2147483647): int { return cast(this).AS3::lastIndexOf(x, from); };
        p.every = function(callback: Function = null, thisObject: * = null): Boolean { return cast(this).AS3::every(callback, thisObject); };
        p.some = function(callback: Function = null, thisObject: * = null): Boolean { return cast(this).AS3::some(callback, thisObject); };
        p.forEach = function(callback: Function = null, thisObject: * = null): void { cast(this).AS3::forEach(callback, thisObject); };
        p.map = function(callback: Function = null, thisObject: * = null): * { return cast(this).AS3::map(callback, thisObject); };
        p.filter = function(callback: Function = null, thisObject: * = null): * { return cast(this).AS3::filter(callback, thisObject); };
        p.sort = function(compareOrOptions: * = undefined): * { return cast(this).AS3::sort(compareOrOptions); };
        Object._dontEnumPrototype(p);
    }
}

[native(cls="ObjectVectorClass", instance="ObjectVectorObject")]
public dynamic class Vector$object {
    public native function get length(): uint;
    public native function set length(n: uint): void;
    public native function get fixed(): Boolean;
    public native function set fixed(f: Boolean): void;
    AS3 native function push(...args): uint;
    AS3 native function unshift(...args): uint;
    AS3 native function pop(): *;
    AS3 native function shift(): *;
    public native function insertAt(index: int, element: *): void;
    public native function removeAt(index: int): *;
    AS3 native function concat(...items): Vector$object;
    AS3 native function join(sep: String = ","): String;
    AS3 native function indexOf(x: *, from: Number = 0): int;
    AS3 native function lastIndexOf(x: *, from: Number = 2147483647): int;
    AS3 native function slice(start: Number = 0, end: Number = 2147483647): Vector$object;
    AS3 native function splice(start: Number, deleteCount: Number = 4294967295, ...items): Vector$object;
    AS3 native function map(callback: Function, thisObject: * = null): *;
    AS3 native function filter(callback: Function, thisObject: * = null): Vector$object;
    AS3 native function reverse(): Vector$object;
    AS3 function toString(): String { return this.AS3::join(); }
    AS3 function toLocaleString(): String {
        var out: String = "";
        for (var i: uint = 0; i < this.length; i++) {
            if (i > 0) out += ",";
            var e: * = this[i];
            if (e !== null) out += e.toLocaleString();
        }
        return out;
    }
    // A receiver object that is no Object is passed as null.
    AS3 function every(callback: Function, thisObject: * = null): Boolean {
        return _every(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function some(callback: Function, thisObject: * = null): Boolean {
        return _some(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function forEach(callback: Function, thisObject: * = null): void {
        _forEach(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function sort(compareOrOptions: * = undefined): Vector$object {
        _sort(this, [compareOrOptions]);
        return this;
    }
    private static native function _every(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _some(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _forEach(o: *, callback: Function, thisObject: *): void;
    private static native function _sort(o: *, args: Array): *;
}

[native(cls="IntVectorClass", instance="IntVectorObject")]
public dynamic class Vector$int {
    public native function get length(): uint;
    public native function set length(n: uint): void;
    public native function get fixed(): Boolean;
    public native function set fixed(f: Boolean): void;
    AS3 native function push(...args): uint;
    AS3 native function unshift(...args): uint;
    AS3 native function pop(): *;
    AS3 native function shift(): *;
    public native function insertAt(index: int, element: *): void;
    public native function removeAt(index: int): *;
    AS3 native function concat(...items): Vector$int;
    AS3 native function join(sep: String = ","): String;
    AS3 native function indexOf(x: *, from: Number = 0): int;
    AS3 native function lastIndexOf(x: *, from: Number = 2147483647): int;
    AS3 native function slice(start: Number = 0, end: Number = 2147483647): Vector$int;
    AS3 native function splice(start: Number, deleteCount: Number = 4294967295, ...items): Vector$int;
    AS3 native function map(callback: Function, thisObject: * = null): *;
    AS3 native function filter(callback: Function, thisObject: * = null): Vector$int;
    AS3 native function reverse(): Vector$int;
    AS3 function toString(): String { return this.AS3::join(); }
    AS3 function toLocaleString(): String {
        var out: String = "";
        for (var i: uint = 0; i < this.length; i++) {
            if (i > 0) out += ",";
            var e: * = this[i];
            if (e !== null) out += e.toLocaleString();
        }
        return out;
    }
    // A receiver object that is no Object is passed as null.
    AS3 function every(callback: Function, thisObject: * = null): Boolean {
        return _every(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function some(callback: Function, thisObject: * = null): Boolean {
        return _some(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function forEach(callback: Function, thisObject: * = null): void {
        _forEach(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function sort(compareOrOptions: * = undefined): Vector$int {
        _sort(this, [compareOrOptions]);
        return this;
    }
    private static native function _every(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _some(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _forEach(o: *, callback: Function, thisObject: *): void;
    private static native function _sort(o: *, args: Array): *;
}

[native(cls="UIntVectorClass", instance="UIntVectorObject")]
public dynamic class Vector$uint {
    public native function get length(): uint;
    public native function set length(n: uint): void;
    public native function get fixed(): Boolean;
    public native function set fixed(f: Boolean): void;
    AS3 native function push(...args): uint;
    AS3 native function unshift(...args): uint;
    AS3 native function pop(): *;
    AS3 native function shift(): *;
    public native function insertAt(index: int, element: *): void;
    public native function removeAt(index: int): *;
    AS3 native function concat(...items): Vector$uint;
    AS3 native function join(sep: String = ","): String;
    AS3 native function indexOf(x: *, from: Number = 0): int;
    AS3 native function lastIndexOf(x: *, from: Number = 2147483647): int;
    AS3 native function slice(start: Number = 0, end: Number = 2147483647): Vector$uint;
    AS3 native function splice(start: Number, deleteCount: Number = 4294967295, ...items): Vector$uint;
    AS3 native function map(callback: Function, thisObject: * = null): *;
    AS3 native function filter(callback: Function, thisObject: * = null): Vector$uint;
    AS3 native function reverse(): Vector$uint;
    AS3 function toString(): String { return this.AS3::join(); }
    AS3 function toLocaleString(): String {
        var out: String = "";
        for (var i: uint = 0; i < this.length; i++) {
            if (i > 0) out += ",";
            var e: * = this[i];
            if (e !== null) out += e.toLocaleString();
        }
        return out;
    }
    // A receiver object that is no Object is passed as null.
    AS3 function every(callback: Function, thisObject: * = null): Boolean {
        return _every(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function some(callback: Function, thisObject: * = null): Boolean {
        return _some(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function forEach(callback: Function, thisObject: * = null): void {
        _forEach(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function sort(compareOrOptions: * = undefined): Vector$uint {
        _sort(this, [compareOrOptions]);
        return this;
    }
    private static native function _every(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _some(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _forEach(o: *, callback: Function, thisObject: *): void;
    private static native function _sort(o: *, args: Array): *;
}

[native(cls="DoubleVectorClass", instance="DoubleVectorObject")]
public dynamic class Vector$double {
    public native function get length(): uint;
    public native function set length(n: uint): void;
    public native function get fixed(): Boolean;
    public native function set fixed(f: Boolean): void;
    AS3 native function push(...args): uint;
    AS3 native function unshift(...args): uint;
    AS3 native function pop(): *;
    AS3 native function shift(): *;
    public native function insertAt(index: int, element: *): void;
    public native function removeAt(index: int): *;
    AS3 native function concat(...items): Vector$double;
    AS3 native function join(sep: String = ","): String;
    AS3 native function indexOf(x: *, from: Number = 0): int;
    AS3 native function lastIndexOf(x: *, from: Number = 2147483647): int;
    AS3 native function slice(start: Number = 0, end: Number = 2147483647): Vector$double;
    AS3 native function splice(start: Number, deleteCount: Number = 4294967295, ...items): Vector$double;
    AS3 native function map(callback: Function, thisObject: * = null): *;
    AS3 native function filter(callback: Function, thisObject: * = null): Vector$double;
    AS3 native function reverse(): Vector$double;
    AS3 function toString(): String { return this.AS3::join(); }
    AS3 function toLocaleString(): String {
        var out: String = "";
        for (var i: uint = 0; i < this.length; i++) {
            if (i > 0) out += ",";
            var e: * = this[i];
            if (e !== null) out += e.toLocaleString();
        }
        return out;
    }
    // A receiver object that is no Object is passed as null.
    AS3 function every(callback: Function, thisObject: * = null): Boolean {
        return _every(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function some(callback: Function, thisObject: * = null): Boolean {
        return _some(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function forEach(callback: Function, thisObject: * = null): void {
        _forEach(this, callback, thisObject is Object ? thisObject : null);
    }
    AS3 function sort(compareOrOptions: * = undefined): Vector$double {
        _sort(this, [compareOrOptions]);
        return this;
    }
    private static native function _every(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _some(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _forEach(o: *, callback: Function, thisObject: *): void;
    private static native function _sort(o: *, args: Array): *;
}

}

package {

[native(cls="MethodClosureClass", instance="MethodClosure")]
public final class MethodClosure extends Function {}

[native(cls="MathClass")]
public final class Math {
    public static const E: Number = 2.718281828459045;
    public static const LN10: Number = 2.302585092994046;
    public static const LN2: Number = 0.6931471805599453;
    public static const LOG10E: Number = 0.4342944819032518;
    public static const LOG2E: Number = 1.4426950408889634;
    public static const PI: Number = 3.141592653589793;
    public static const SQRT1_2: Number = 0.7071067811865476;
    public static const SQRT2: Number = 1.4142135623730951;
    static const NegInfinity: Number = -Infinity;
    static native function abs(x: Number): Number;
    static native function acos(x: Number): Number;
    static native function asin(x: Number): Number;
    static native function atan(x: Number): Number;
    static native function ceil(x: Number): Number;
    static native function cos(x: Number): Number;
    static native function exp(x: Number): Number;
    static native function floor(x: Number): Number;
    static native function log(x: Number): Number;
    static native function round(x: Number): Number;
    static native function sin(x: Number): Number;
    static native function sqrt(x: Number): Number;
    static native function tan(x: Number): Number;
    static native function atan2(y: Number, x: Number): Number;
    static native function pow(x: Number, y: Number): Number;
    static native function max(x: Number = -Infinity, y: Number = -Infinity, ...rest): Number;
    static native function min(x: Number = Infinity, y: Number = Infinity, ...rest): Number;
    static native function random(): Number;
    static native function _max(x: Number, y: Number): Number;
    static native function _min(x: Number, y: Number): Number;
}

[native(cls="ErrorClass", instance="ErrorObject")]
public dynamic class Error {
    public function Error(message: * = "", id: * = 0) {
        this.message = message === undefined ? "" : String(message);
        this._setErrorID(int(id));
    }
    native function get errorID(): int;
    private native function _setErrorID(id: int): void;
    native function getStackTrace(): String;
    public static const length: int = 1;
    // The message lives in the native error, where the VM's own throws put it.
    native function get message(): String;
    native function set message(value: String): void;
    // The name the error was given, or its class's: the prototype's name (Error.prototype.name,
    // TypeError.prototype.name ...) until a script sets one, as a subclass's constructor does.
    // An error the VM makes runs no constructor: its slot reads null, as unset.
    private var _name: *;
    public function get name(): * {
        if (this._name != null) return this._name;
        var proto: * = Object(this).constructor.prototype;
        if (proto === this || proto == null) return undefined;
        var inherited: * = proto.name;
        // Error.prototype is itself an Error, so its name is this accessor, which a plain
        // prototype's delegate chain does not reach (a script class extending Error directly).
        var base: * = Error.prototype;
        return inherited === undefined && proto !== base && base != null ? base.name : inherited;
    }
    public function set name(value: *): void { this._name = value; }
    // Throws a new error of the class by id, its message built from the arguments.
    public static native function throwError(type: Class, index: uint, ...rest): *;
}

[native(cls="ErrorClass")]
public dynamic class DefinitionError extends Error {}
[native(cls="ErrorClass")]
public dynamic class EvalError extends Error {}
[native(cls="ErrorClass")]
public dynamic class RangeError extends Error {}
[native(cls="ErrorClass")]
public dynamic class ReferenceError extends Error {}
[native(cls="ErrorClass")]
public dynamic class SecurityError extends Error {}
[native(cls="ErrorClass")]
public dynamic class SyntaxError extends Error {}
[native(cls="ErrorClass")]
public dynamic class TypeError extends Error {}
[native(cls="ErrorClass")]
public dynamic class URIError extends Error {}
[native(cls="ErrorClass")]
public dynamic class VerifyError extends Error {}
[native(cls="ErrorClass")]
public dynamic class UninitializedError extends Error {}
[native(cls="ErrorClass")]
public dynamic class ArgumentError extends Error {}

}

package zorvel.errors {

[native(cls="ErrorClass")]
public dynamic class IOError extends Error {}
[native(cls="ErrorClass")]
public dynamic class MemoryError extends Error {}
[native(cls="ErrorClass")]
public dynamic class IllegalOperationError extends Error {}
[native(cls="ErrorClass")]
public dynamic class EOFError extends IOError {}

}

package {

[native(cls="DateClass", instance="DateObject")]
public dynamic class Date {
    AS3 native function valueOf(): Number;
    AS3 native function getTime(): Number;
    AS3 native function setTime(t: * = undefined): Number;
    public static const length: int = 7;
    public static native function UTC(...args): Number;
    public static native function parse(s: * = undefined): Number;
    native function _toString(kind: int): String;
    native function _get(kind: int): Number;
    native function _setTime(value: Number): Number;
    native function _setFullYear(...values): Number;
    native function _setMonth(...values): Number;
    native function _setDate(...values): Number;
    native function _setHours(...values): Number;
    native function _setMinutes(...values): Number;
    native function _setSeconds(...values): Number;
    native function _setMilliseconds(...values): Number;
    native function _setUTCFullYear(...values): Number;
    native function _setUTCMonth(...values): Number;
    native function _setUTCDate(...values): Number;
    native function _setUTCHours(...values): Number;
    native function _setUTCMinutes(...values): Number;
    native function _setUTCSeconds(...values): Number;
    native function _setUTCMilliseconds(...values): Number;

    // The builtin namespace's methods; the prototype's functions of the same names reach them.
    AS3 function getUTCFullYear(): Number { return this._get(0); }
    AS3 function getUTCMonth(): Number { return this._get(1); }
    AS3 function getUTCDate(): Number { return this._get(2); }
    AS3 function getUTCDay(): Number { return this._get(3); }
    AS3 function getUTCHours(): Number { return this._get(4); }
    AS3 function getUTCMinutes(): Number { return this._get(5); }
    AS3 function getUTCSeconds(): Number { return this._get(6); }
    AS3 function getUTCMilliseconds(): Number { return this._get(7); }
    AS3 function getFullYear(): Number { return this._get(8); }
    AS3 function getMonth(): Number { return this._get(9); }
    AS3 function getDate(): Number { return this._get(10); }
    AS3 function getDay(): Number { return this._get(11); }
    AS3 function getHours(): Number { return this._get(12); }
    AS3 function getMinutes(): Number { return this._get(13); }
    AS3 function getSeconds(): Number { return this._get(14); }
    AS3 function getMilliseconds(): Number { return this._get(15); }
    AS3 function getTimezoneOffset(): Number { return this._get(16); }
    AS3 function toString(): String { return this._toString(0); }
    AS3 function toDateString(): String { return this._toString(1); }
    AS3 function toTimeString(): String { return this._toString(2); }
    AS3 function toLocaleString(): String { return this._toString(3); }
    AS3 function toLocaleDateString(): String { return this._toString(4); }
    AS3 function toLocaleTimeString(): String { return this._toString(5); }
    AS3 function toUTCString(): String { return this._toString(6); }
    AS3 function setFullYear(...args): Number { return this._setFullYear.AS3::apply(this, args); }
    AS3 function setMonth(...args): Number { return this._setMonth.AS3::apply(this, args); }
    AS3 function setDate(...args): Number { return this._setDate.AS3::apply(this, args); }
    AS3 function setHours(...args): Number { return this._setHours.AS3::apply(this, args); }
    AS3 function setMinutes(...args): Number { return this._setMinutes.AS3::apply(this, args); }
    AS3 function setSeconds(...args): Number { return this._setSeconds.AS3::apply(this, args); }
    AS3 function setMilliseconds(...args): Number { return this._setMilliseconds.AS3::apply(this, args); }
    AS3 function setUTCFullYear(...args): Number { return this._setUTCFullYear.AS3::apply(this, args); }
    AS3 function setUTCMonth(...args): Number { return this._setUTCMonth.AS3::apply(this, args); }
    AS3 function setUTCDate(...args): Number { return this._setUTCDate.AS3::apply(this, args); }
    AS3 function setUTCHours(...args): Number { return this._setUTCHours.AS3::apply(this, args); }
    AS3 function setUTCMinutes(...args): Number { return this._setUTCMinutes.AS3::apply(this, args); }
    AS3 function setUTCSeconds(...args): Number { return this._setUTCSeconds.AS3::apply(this, args); }
    AS3 function setUTCMilliseconds(...args): Number { return this._setUTCMilliseconds.AS3::apply(this, args); }

    static function _getter(kind: int): Function {
        return function(): Number { var d: Date = this; return d._get(kind); };
    }
    static function _text(kind: int): Function {
        return function(): String { var d: Date = this; return d._toString(kind); };
    }
    // The prototype functions: getters by component, the seven text kinds and the setters.
    static function _installPrototype(p: Object): void {
        p.getUTCFullYear = Date._getter(0);
        p.getUTCMonth = Date._getter(1);
        p.getUTCDate = Date._getter(2);
        p.getUTCDay = Date._getter(3);
        p.getUTCHours = Date._getter(4);
        p.getUTCMinutes = Date._getter(5);
        p.getUTCSeconds = Date._getter(6);
        p.getUTCMilliseconds = Date._getter(7);
        p.getFullYear = Date._getter(8);
        p.getMonth = Date._getter(9);
        p.getDate = Date._getter(10);
        p.getDay = Date._getter(11);
        p.getHours = Date._getter(12);
        p.getMinutes = Date._getter(13);
        p.getSeconds = Date._getter(14);
        p.getMilliseconds = Date._getter(15);
        p.getTimezoneOffset = Date._getter(16);
        p.toString = Date._text(0);
        p.toDateString = Date._text(1);
        p.toTimeString = Date._text(2);
        p.toLocaleString = Date._text(3);
        p.toLocaleDateString = Date._text(4);
        p.toLocaleTimeString = Date._text(5);
        p.toUTCString = Date._text(6);
        // In a JSON text a date is its text of kind 0.
        p.toJSON = function(k: * = undefined): * { var d: Date = this; return d._toString(0); };
        p.setFullYear = function(...args): Number { var d: Date = this; return d.AS3::setFullYear.AS3::apply(d, args); };
        p.setMonth = function(...args): Number { var d: Date = this; return d.AS3::setMonth.AS3::apply(d, args); };
        p.setDate = function(...args): Number { var d: Date = this; return d.AS3::setDate.AS3::apply(d, args); };
        p.setHours = function(...args): Number { var d: Date = this; return d.AS3::setHours.AS3::apply(d, args); };
        p.setMinutes = function(...args): Number { var d: Date = this; return d.AS3::setMinutes.AS3::apply(d, args); };
        p.setSeconds = function(...args): Number { var d: Date = this; return d.AS3::setSeconds.AS3::apply(d, args); };
        p.setMilliseconds = function(...args): Number { var d: Date = this; return d.AS3::setMilliseconds.AS3::apply(d, args); };
        p.setUTCFullYear = function(...args): Number { var d: Date = this; return d.AS3::setUTCFullYear.AS3::apply(d, args); };
        p.setUTCMonth = function(...args): Number { var d: Date = this; return d.AS3::setUTCMonth.AS3::apply(d, args); };
        p.setUTCDate = function(...args): Number { var d: Date = this; return d.AS3::setUTCDate.AS3::apply(d, args); };
        p.setUTCHours = function(...args): Number { var d: Date = this; return d.AS3::setUTCHours.AS3::apply(d, args); };
        p.setUTCMinutes = function(...args): Number { var d: Date = this; return d.AS3::setUTCMinutes.AS3::apply(d, args); };
        p.setUTCSeconds = function(...args): Number { var d: Date = this; return d.AS3::setUTCSeconds.AS3::apply(d, args); };
        p.setUTCMilliseconds = function(...args): Number { var d: Date = this; return d.AS3::setUTCMilliseconds.AS3::apply(d, args); };
        p.getTime = function(): Number { var d: Date = this; return d.AS3::getTime(); };
        p.valueOf = function(): Number { var d: Date = this; return d.AS3::valueOf(); };
        p.setTime = function(t: * = undefined): Number { var d: Date = this; return d.AS3::setTime(t); };
        Object._dontEnumPrototype(p);
    }
}

[native(cls="RegExpClass", instance="RegExpObject", construct="override")]
public dynamic class RegExp {
    public function RegExp(pattern: * = undefined, flags: * = undefined) {}
    AS3 native function exec(s: String = ""): *;
    AS3 function test(s: String = ""): Boolean { return this.AS3::exec(s) != null; }
    public native function get source(): String;
    public native function get global(): Boolean;
    public native function get ignoreCase(): Boolean;
    public native function get multiline(): Boolean;
    public native function get dotall(): Boolean;
    public native function get extended(): Boolean;
    public native function get lastIndex(): int;
    public native function set lastIndex(index: int): void;
    // "/source/" and the letters of the flags that are on.
    private native function toString(): String;

    // The text, for the prototype's toString.
    static function _text(r: RegExp): String { return r.toString(); }
}

[native(cls="JSONClass", construct="none")]
public final class JSON {
    static native function parseCore(text: String): *;
    // Where stringify looks first for a value's toJSON, given once by the library.
    static native function _setAs3ns(ns: *): void;
    static native function stringifySpecializedToString(value: *, propertyList: Array, replacer: Function,
                                                        gap: String): String;

    public static function parse(text: String, reviver: Function = null): * {
        if (text == null) throw new SyntaxError("Error #1132", 1132);
        var value: * = JSON.parseCore(text);
        if (reviver == null) return value;
        var root: Object = new Object();
        root[""] = value;
        return JSON.walk(reviver, root, "");
    }

    // Applies parse's reviver from the leaves up: undefined deletes a member, anything else
    // replaces it. (Statics rather than a class of their own: the library's classes keep their
    // fixed count.)
    static function walk(reviver: Function, holder: Object, key: String): * {
        var value: * = holder[key];
        if (value is Array) {
            var list: Array = value;
            var length: uint = list.length;
            for (var i: uint = 0; i < length; i++) JSON.revise(reviver, list, String(i));
        } else if (value != null && !(value is Boolean) && !(value is Number) && !(value is String)) {
            for (var name: String in value) {
                if (!value.hasOwnProperty(name)) break;
                JSON.revise(reviver, value, name);
            }
        }
        return reviver.call(holder, key, value);
    }

    static function revise(reviver: Function, holder: Object, key: String): void {
        var result: * = JSON.walk(reviver, holder, key);
        if (result === undefined) delete holder[key];
        else holder[key] = result;
    }

    public static function stringify(value: *, replacer: * = null, space: * = null): String {
        if (replacer != null && !(replacer is Function) && !(replacer is Array)) throw new TypeError("Error #1131", 1131);
        var gap: String = "";
        if (space is String) {
            var text: String = space;
            gap = text.length > 10 ? text.substring(0, 10) : text;
        } else if (space is Number) {
            var count: Number = Math.floor(space);
            for (var i: int = 0; i < count && i < 10; i++) gap += " ";
        }
        var propertyList: Array = replacer is Array ? JSON.computePropertyList(replacer) : null;
        var replacerFunction: Function = replacer is Function ? replacer : null;
        return JSON.stringifySpecializedToString(value, propertyList, replacerFunction, gap);
    }

    // The names of a replacer Array: its own elements that are Strings, or Numbers as Strings,
    // each name once, in index order.
    static function computePropertyList(list: Array): Array {
        var names: Array = new Array();
        var count: int = 0;
        var length: uint = list.length;
        for (var i: uint = 0; i < length; i++) {
            if (!list.hasOwnProperty(i)) continue;
            var element: * = list[i];
            var name: String;
            if (element is String) name = element;
            else if (element is Number) name = String(element);
            else continue;
            var seen: Boolean = false;
            for (var j: int = 0; j < count; j++) {
                if (names[j] == name) { seen = true; break; }
            }
            if (!seen) { names[count] = name; count++; }
        }
        return names;
    }
}

}

package zorvel.utils {

// The namespace of Proxy's hooks; compiled content declares its overrides in it.
public namespace zorvel_proxy = "http://www.zorvel.com/proxy";

// Property access of a subclass's instances goes to these hooks; a hook the subclass does not
// override throws.
[native(cls="ProxyClass", instance="ProxyObject")]
public dynamic class Proxy {
    zorvel_proxy function getProperty(name: *): * { throw new zorvel.errors.IllegalOperationError("Error #2088", 2088); }
    zorvel_proxy function setProperty(name: *, value: *): void {
        throw new zorvel.errors.IllegalOperationError("Error #2089", 2089);
    }
    zorvel_proxy function callProperty(name: *, ...rest): * {
        throw new zorvel.errors.IllegalOperationError("Error #2090", 2090);
    }
    zorvel_proxy function hasProperty(name: *): Boolean {
        throw new zorvel.errors.IllegalOperationError("Error #2091", 2091);
    }
    zorvel_proxy function deleteProperty(name: *): Boolean {
        throw new zorvel.errors.IllegalOperationError("Error #2092", 2092);
    }
    zorvel_proxy function getDescendants(name: *): * {
        throw new zorvel.errors.IllegalOperationError("Error #2093", 2093);
    }
    zorvel_proxy function nextNameIndex(index: int): int {
        throw new zorvel.errors.IllegalOperationError("Error #2105", 2105);
    }
    zorvel_proxy function nextName(index: int): String {
        throw new zorvel.errors.IllegalOperationError("Error #2106", 2106);
    }
    zorvel_proxy function nextValue(index: int): * {
        throw new zorvel.errors.IllegalOperationError("Error #2107", 2107);
    }
    // Whether a name given to a hook is an attribute's QName.
    zorvel_proxy native function isAttribute(name: *): Boolean;
}

}

package {

// XML values. The E4X methods are private natives reached through functions of the same names on
// the prototype, so that a property read such as x.name still finds child elements and only a
// call finds the method.
[native(cls="XMLClass", instance="XMLObject")]
public final dynamic class XML {
    public static function get ignoreComments(): Boolean { return XML.getSetting(0); }
    public static function set ignoreComments(value: Boolean): void { XML.setSetting(0, value); }
    public static function get ignoreProcessingInstructions(): Boolean { return XML.getSetting(1); }
    public static function set ignoreProcessingInstructions(value: Boolean): void { XML.setSetting(1, value); }
    public static function get ignoreWhitespace(): Boolean { return XML.getSetting(2); }
    public static function set ignoreWhitespace(value: Boolean): void { XML.setSetting(2, value); }
    public static function get prettyPrinting(): Boolean { return XML.getSetting(3); }
    public static function set prettyPrinting(value: Boolean): void { XML.setSetting(3, value); }
    public static function get prettyIndent(): int { return XML.getPrettyIndent(); }
    public static function set prettyIndent(value: int): void { XML.setPrettyIndent(value); }
    // In the builtin namespace: the class object's dynamic functions of the same names call them.
    AS3 static native function settings(): Object;
    AS3 static native function setSettings(o: * = undefined): void;
    AS3 static native function defaultSettings(): Object;
    private static native function getSetting(bit: int): Boolean;
    private static native function setSetting(bit: int, value: Boolean): void;
    private static native function getPrettyIndent(): int;
    private static native function setPrettyIndent(value: int): void;

    private native function addNamespace(ns: *): XML;
    private native function appendChild(child: *): XML;
    private native function attribute(name: *): XMLList;
    private native function attributes(): XMLList;
    private native function child(name: *): XMLList;
    private native function childIndex(): int;
    private native function children(): XMLList;
    private native function comments(): XMLList;
    private native function contains(value: *): Boolean;
    private native function copy(): XML;
    private native function descendants(name: * = "*"): XMLList;
    private native function elements(name: * = "*"): XMLList;
    private native function hasComplexContent(): Boolean;
    private native function hasSimpleContent(): Boolean;
    private native function inScopeNamespaces(): Array;
    private native function insertChildAfter(child1: *, child2: *): *;
    private native function insertChildBefore(child1: *, child2: *): *;
    private native function localName(): Object;
    private native function name(): Object;
    private native function _namespace(prefix: *, argc: int): *;
    private native function namespaceDeclarations(): Array;
    private native function nodeKind(): String;
    private native function normalize(): XML;
    private native function notification(): Function;
    private native function parent(): *;
    private native function processingInstructions(name: * = "*"): XMLList;
    private native function prependChild(value: *): XML;
    private native function removeNamespace(ns: *): XML;
    private native function replace(propertyName: *, value: *): XML;
    private native function setChildren(value: *): XML;
    private native function setLocalName(name: *): void;
    private native function setName(name: *): void;
    private native function setNamespace(ns: *): void;
    private native function text(): XMLList;
    private native function toXMLString(): String;
    private native function toString(): String;
    private native function hasOwnProperty(name: *): Boolean;
    private native function propertyIsEnumerable(name: *): Boolean;
    private native function setNotification(f: *): *;

    // The class's prototype object.
    private static native function prototypeObject(): *;

    // Run once by the library's script.
    public static function initPrototype(): void {
        var p: * = XML.prototypeObject();
        p.addNamespace = function (ns: * = undefined): * { var s: XML = this; return s.addNamespace(ns); };
        p.appendChild = function (child: * = undefined): * { var s: XML = this; return s.appendChild(child); };
        p.attribute = function (name: * = undefined): * { var s: XML = this; return s.attribute(name); };
        p.attributes = function (): * { var s: XML = this; return s.attributes(); };
        p.child = function (name: * = undefined): * { var s: XML = this; return s.child(name); };
        p.childIndex = function (): * { var s: XML = this; return s.childIndex(); };
        p.children = function (): * { var s: XML = this; return s.children(); };
        p.comments = function (): * { var s: XML = this; return s.comments(); };
        p.contains = function (value: * = undefined): * { var s: XML = this; return s.contains(value); };
        p.copy = function (): * { var s: XML = this; return s.copy(); };
        p.descendants = function (name: * = "*"): * { var s: XML = this; return s.descendants(name); };
        p.elements = function (name: * = "*"): * { var s: XML = this; return s.elements(name); };
        p.hasComplexContent = function (): * { var s: XML = this; return s.hasComplexContent(); };
        p.hasSimpleContent = function (): * { var s: XML = this; return s.hasSimpleContent(); };
        p.inScopeNamespaces = function (): * { var s: XML = this; return s.inScopeNamespaces(); };
        p.insertChildAfter = function (child1: * = undefined, child2: * = undefined): * { var s: XML = this; return s.insertChildAfter(child1, child2); };
        p.insertChildBefore = function (child1: * = undefined, child2: * = undefined): * { var s: XML = this; return s.insertChildBefore(child1, child2); };
        p.localName = function (): * { var s: XML = this; return s.localName(); };
        p.name = function (): * { var s: XML = this; return s.name(); };
        p["namespace"] = function (...args): * { var s: XML = this; return (0 in args) ? s._namespace(args[0], 1) : s._namespace(null, 0); };
        p.namespaceDeclarations = function (): * { var s: XML = this; return s.namespaceDeclarations(); };
        p.nodeKind = function (): * { var s: XML = this; return s.nodeKind(); };
        p.normalize = function (): * { var s: XML = this; return s.normalize(); };
        p.notification = function (): * { var s: XML = this; return s.notification(); };
        p.parent = function (): * { var s: XML = this; return s.parent(); };
        p.processingInstructions = function (name: * = "*"): * { var s: XML = this; return s.processingInstructions(name); };
        p.prependChild = function (value: * = undefined): * { var s: XML = this; return s.prependChild(value); };
        p.removeNamespace = function (ns: * = undefined): * { var s: XML = this; return s.removeNamespace(ns); };
        p.replace = function (propertyName: * = undefined, value: * = undefined): * { var s: XML = this; return s.replace(propertyName, value); };
        p.setChildren = function (value: * = undefined): * { var s: XML = this; return s.setChildren(value); };
        p.setLocalName = function (name: * = undefined): * { var s: XML = this; return s.setLocalName(name); };
        p.setName = function (name: * = undefined): * { var s: XML = this; return s.setName(name); };
        p.setNamespace = function (ns: * = undefined): * { var s: XML = this; return s.setNamespace(ns); };
        p.text = function (): * { var s: XML = this; return s.text(); };
        p.toXMLString = function (): * { var s: XML = this; return s.toXMLString(); };
        p.toString = function (): * { if (this === XML.prototypeObject()) return ""; var s: XML = this; return s.toString(); };
        p.hasOwnProperty = function (name: * = undefined): * { var s: XML = this; return s.hasOwnProperty(name); };
        p.propertyIsEnumerable = function (name: * = undefined): * { var s: XML = this; return s.propertyIsEnumerable(name); };
        p.setNotification = function (f: * = undefined): * { var s: XML = this; return s.setNotification(f); };
        p.length = function (): * { return 1; };
        p.toJSON = function (k: * = undefined): * { return "XML"; };
        Object._dontEnumPrototype(p);
        var c: * = XML;
        c.settings = function (): Object { return XML.AS3::settings(); };
        c.setSettings = function (o: * = undefined): void { XML.AS3::setSettings(o); };
        c.defaultSettings = function (): Object { return XML.AS3::defaultSettings(); };
    }
}

[native(cls="XMLListClass", instance="XMLListObject")]
public final dynamic class XMLList {
    private native function attribute(name: *): XMLList;
    private native function attributes(): XMLList;
    private native function child(name: *): XMLList;
    private native function children(): XMLList;
    private native function comments(): XMLList;
    private native function contains(value: *): Boolean;
    private native function copy(): XMLList;
    private native function descendants(name: * = "*"): XMLList;
    private native function elements(name: * = "*"): XMLList;
    private native function hasComplexContent(): Boolean;
    private native function hasSimpleContent(): Boolean;
    private native function length(): int;
    private native function normalize(): XMLList;
    private native function parent(): *;
    private native function processingInstructions(name: * = "*"): XMLList;
    private native function text(): XMLList;
    private native function toXMLString(): String;
    private native function toString(): String;
    private native function hasOwnProperty(name: *): Boolean;
    private native function propertyIsEnumerable(name: *): Boolean;
    private native function addNamespace(ns: *): XML;
    private native function appendChild(child: *): XML;
    private native function childIndex(): int;
    private native function inScopeNamespaces(): Array;
    private native function insertChildAfter(child1: *, child2: *): *;
    private native function insertChildBefore(child1: *, child2: *): *;
    private native function name(): Object;
    private native function _namespace(prefix: *, argc: int): *;
    private native function localName(): Object;
    private native function namespaceDeclarations(): Array;
    private native function nodeKind(): String;
    private native function prependChild(value: *): XML;
    private native function removeNamespace(ns: *): XML;
    private native function replace(propertyName: *, value: *): XML;
    private native function setChildren(value: *): XML;
    private native function setLocalName(name: *): void;
    private native function setName(name: *): void;
    private native function setNamespace(ns: *): void;

    // The class's prototype object.
    private static native function prototypeObject(): *;

    // Run once by the library's script.
    public static function initPrototype(): void {
        var p: * = XMLList.prototypeObject();
        p.attribute = function (name: * = undefined): * { var s: XMLList = this; return s.attribute(name); };
        p.attributes = function (): * { var s: XMLList = this; return s.attributes(); };
        p.child = function (name: * = undefined): * { var s: XMLList = this; return s.child(name); };
        p.children = function (): * { var s: XMLList = this; return s.children(); };
        p.comments = function (): * { var s: XMLList = this; return s.comments(); };
        p.contains = function (value: * = undefined): * { var s: XMLList = this; return s.contains(value); };
        p.copy = function (): * { var s: XMLList = this; return s.copy(); };
        p.descendants = function (name: * = "*"): * { var s: XMLList = this; return s.descendants(name); };
        p.elements = function (name: * = "*"): * { var s: XMLList = this; return s.elements(name); };
        p.hasComplexContent = function (): * { var s: XMLList = this; return s.hasComplexContent(); };
        p.hasSimpleContent = function (): * { var s: XMLList = this; return s.hasSimpleContent(); };
        p.length = function (): * { var s: XMLList = this; return s.length(); };
        p.normalize = function (): * { var s: XMLList = this; return s.normalize(); };
        p.parent = function (): * { var s: XMLList = this; return s.parent(); };
        p.processingInstructions = function (name: * = "*"): * { var s: XMLList = this; return s.processingInstructions(name); };
        p.text = function (): * { var s: XMLList = this; return s.text(); };
        p.toXMLString = function (): * { var s: XMLList = this; return s.toXMLString(); };
        p.toString = function (): * { if (this === XMLList.prototypeObject()) return ""; var s: XMLList = this; return s.toString(); };
        p.hasOwnProperty = function (name: * = undefined): * { var s: XMLList = this; return s.hasOwnProperty(name); };
        p.propertyIsEnumerable = function (name: * = undefined): * { var s: XMLList = this; return s.propertyIsEnumerable(name); };
        p.addNamespace = function (ns: * = undefined): * { var s: XMLList = this; return s.addNamespace(ns); };
        p.appendChild = function (child: * = undefined): * { var s: XMLList = this; return s.appendChild(child); };
        p.childIndex = function (): * { var s: XMLList = this; return s.childIndex(); };
        p.inScopeNamespaces = function (): * { var s: XMLList = this; return s.inScopeNamespaces(); };
        p.insertChildAfter = function (child1: * = undefined, child2: * = undefined): * { var s: XMLList = this; return s.insertChildAfter(child1, child2); };
        p.insertChildBefore = function (child1: * = undefined, child2: * = undefined): * { var s: XMLList = this; return s.insertChildBefore(child1, child2); };
        p.name = function (): * { var s: XMLList = this; return s.name(); };
        p["namespace"] = function (...args): * { var s: XMLList = this; return (0 in args) ? s._namespace(args[0], 1) : s._namespace(null, 0); };
        p.localName = function (): * { var s: XMLList = this; return s.localName(); };
        p.namespaceDeclarations = function (): * { var s: XMLList = this; return s.namespaceDeclarations(); };
        p.nodeKind = function (): * { var s: XMLList = this; return s.nodeKind(); };
        p.prependChild = function (value: * = undefined): * { var s: XMLList = this; return s.prependChild(value); };
        p.removeNamespace = function (ns: * = undefined): * { var s: XMLList = this; return s.removeNamespace(ns); };
        p.replace = function (propertyName: * = undefined, value: * = undefined): * { var s: XMLList = this; return s.replace(propertyName, value); };
        p.setChildren = function (value: * = undefined): * { var s: XMLList = this; return s.setChildren(value); };
        p.setLocalName = function (name: * = undefined): * { var s: XMLList = this; return s.setLocalName(name); };
        p.setName = function (name: * = undefined): * { var s: XMLList = this; return s.setName(name); };
        p.setNamespace = function (ns: * = undefined): * { var s: XMLList = this; return s.setNamespace(ns); };
        p.toJSON = function (k: * = undefined): * { return "XMLList"; };
        Object._dontEnumPrototype(p);
    }
}

[native(cls="QNameClass", instance="QNameObject")]
public final class QName {
    native function get localName(): String;
    native function get uri(): *;
    // The prototype's toString: TypeError 1004 for a receiver that is no QName.
    private static native function prototypeToString(receiver: *): String;

    // The class's prototype object.
    private static native function prototypeObject(): *;

    // Run once by the library's script.
    public static function initPrototype(): void {
        var p: * = QName.prototypeObject();
        p.toString = function (): * { return QName.prototypeToString(this); };
        p.valueOf = function (): * { return this; };
        Object._dontEnumPrototype(p);
    }
}

XML.initPrototype();
XMLList.initPrototype();
QName.initPrototype();

}

package zorvel.net {

// Read-only statics rather than constants: a slot in a class object breaks the boot.
public final class ObjectEncoding {
    public static function get AMF0(): uint { return 0; }
    public static function get AMF3(): uint { return 3; }
    public static function get DEFAULT(): uint { return 3; }
    // The object whose writeDynamicProperties the AMF writer calls for an object's dynamic
    // properties, or null for the writer's own walk.
    private static var _dynamicPropertyWriter: Object;
    public static function get dynamicPropertyWriter(): Object { return ObjectEncoding._dynamicPropertyWriter; }
    public static function set dynamicPropertyWriter(writer: Object): void { ObjectEncoding._dynamicPropertyWriter = writer; }
}

}

package zorvel.utils {

// The names as read-only statics, as ObjectEncoding's.
public final class Endian {
    public static function get BIG_ENDIAN(): String { return "bigEndian"; }
    public static function get LITTLE_ENDIAN(): String { return "littleEndian"; }
}
public final class CompressionAlgorithm {
    public static function get ZLIB(): String { return "zlib"; }
    public static function get DEFLATE(): String { return "deflate"; }
    public static function get LZMA(): String { return "lzma"; }
}

[native(cls="DictionaryClass", instance="DictionaryObject")]
public dynamic class Dictionary {
    public function Dictionary(weakKeys: Boolean = false) { this.init(weakKeys); }
    // A new table, its object keys held weakly when asked; the earlier one is dropped.
    private native function init(weakKeys: Boolean): void;
}

[native(cls="ObjectInputClass", instance="ObjectInputObject")]
public class ObjectInput {
    public native function readBytes(bytes: ByteArray, offset: uint = 0, length: uint = 0): void;
    public native function readBoolean(): Boolean;
    public native function readByte(): int;
    public native function readUnsignedByte(): uint;
    public native function readShort(): int;
    public native function readUnsignedShort(): uint;
    public native function readInt(): int;
    public native function readUnsignedInt(): uint;
    public native function readFloat(): Number;
    public native function readDouble(): Number;
    public native function readMultiByte(length: uint, charSet: String): String;
    public native function readUTF(): String;
    public native function readUTFBytes(length: uint): String;
    public native function get bytesAvailable(): uint;
    public native function readObject(): *;
    public native function get objectEncoding(): uint;
    public native function set objectEncoding(version: uint): void;
    public native function get endian(): String;
    public native function set endian(type: String): void;
}

[native(cls="ObjectOutputClass", instance="ObjectOutputObject")]
public class ObjectOutput {
    public native function writeBytes(bytes: ByteArray, offset: uint = 0, length: uint = 0): void;
    public native function writeBoolean(value: Boolean): void;
    public native function writeByte(value: int): void;
    public native function writeShort(value: int): void;
    public native function writeInt(value: int): void;
    public native function writeUnsignedInt(value: uint): void;
    public native function writeFloat(value: Number): void;
    public native function writeDouble(value: Number): void;
    public native function writeMultiByte(value: String, charSet: String): void;
    public native function writeUTF(value: String): void;
    public native function writeUTFBytes(value: String): void;
    public native function writeObject(value: *): void;
    public native function get objectEncoding(): uint;
    public native function set objectEncoding(version: uint): void;
    public native function get endian(): String;
    public native function set endian(type: String): void;
}

}

package zorvel.net {

[native(cls="DynamicPropertyOutputClass", instance="DynamicPropertyOutputObject")]
public class DynamicPropertyOutput {
    public native function writeDynamicProperty(name: String, value: *): void;
}

}

package zorvel.sampler {

[native(cls="SamplerClass")]
public final class Sampler {
    static native function startSampling(): void;
    static native function stopSampling(): void;
}

}

package zorvel.concurrent {

// The script objects are MutexScriptObject and ConditionScriptObject: MutexObject and
// ConditionObject are their native sides, which the objects hold.
[native(cls="MutexClass", instance="MutexScriptObject")]
public final class Mutex {
    public function Mutex() { this.ctor(); }
    private native function ctor(): void;
    public static native function get isSupported(): Boolean;
    public native function lock(): void;
    public native function tryLock(): Boolean;
    public native function unlock(): void;
}

[native(cls="ConditionClass", instance="ConditionScriptObject")]
public final class Condition {
    public function Condition(mutex: Mutex) { this.ctor(mutex); }
    private native function ctor(mutex: Mutex): void;
    public static native function get isSupported(): Boolean;
    public native function get mutex(): Mutex;
    public native function wait(timeout: Number = -1): Boolean;
    public native function notify(): void;
    public native function notifyAll(): void;
}

}

package zorvel.sampler {

public class Sample {}

// One object the sampler saw made, held weakly: object is undefined once it is collected.
[native(cls="NewObjectSampleClass", instance="NewObjectSampleObject")]
public final class NewObjectSample extends Sample {
    public native function get object(): *;
    public native function get size(): Number;
}

public final class DeleteObjectSample extends Sample {}
public final class StackFrame {}

}

package zorvel.utils {

[native(cls="ByteArrayClass", instance="ByteArrayObject")]
public class ByteArray {
    public function ByteArray() {}

    // The class keeps the encoding new arrays start with; any value is accepted.
    public static function get defaultObjectEncoding(): uint { return ByteArray._getDefaultObjectEncoding(); }
    public static function set defaultObjectEncoding(version: uint): void { ByteArray._setDefaultObjectEncoding(version); }
    public static native function _getDefaultObjectEncoding(): uint;
    public static native function _setDefaultObjectEncoding(version: uint): void;

    public native function readBytes(bytes: ByteArray, offset: uint = 0, length: uint = 0): void;
    public native function writeBytes(bytes: ByteArray, offset: uint = 0, length: uint = 0): void;
    public native function writeBoolean(value: Boolean): void;
    public native function writeByte(value: int): void;
    public native function writeShort(value: int): void;
    public native function writeInt(value: int): void;
    public native function writeUnsignedInt(value: uint): void;
    public native function writeFloat(value: Number): void;
    public native function writeDouble(value: Number): void;
    public native function writeMultiByte(value: String, charSet: String): void;
    public native function writeUTF(value: String): void;
    public native function writeUTFBytes(value: String): void;
    public native function readBoolean(): Boolean;
    public native function readByte(): int;
    public native function readUnsignedByte(): uint;
    public native function readShort(): int;
    public native function readUnsignedShort(): uint;
    public native function readInt(): int;
    public native function readUnsignedInt(): uint;
    public native function readFloat(): Number;
    public native function readDouble(): Number;
    public native function readMultiByte(length: uint, charSet: String): String;
    public native function readUTF(): String;
    public native function readUTFBytes(length: uint): String;
    public native function get length(): uint;
    public native function set length(value: uint): void;
    public native function writeObject(object: *): void;
    public native function readObject(): *;
    public native function _compress(algorithm: String): void;
    public native function _uncompress(algorithm: String): void;
    public function compress(algorithm: String = "zlib"): void { this._compress(algorithm); }
    public function uncompress(algorithm: String = "zlib"): void { this._uncompress(algorithm); }
    public function deflate(): void { this._compress("deflate"); }
    public function inflate(): void { this._uncompress("deflate"); }
    public native function _toString(): String;
    public function toString(): String { return this._toString(); }
    public native function get bytesAvailable(): uint;
    public native function get position(): uint;
    public native function set position(offset: uint): void;
    public native function get objectEncoding(): uint;
    public native function set objectEncoding(version: uint): void;
    public native function get endian(): String;
    public native function set endian(type: String): void;
    public native function clear(): void;
    public native function atomicCompareAndSwapIntAt(byteIndex: int, expectedValue: int, newValue: int): int;
    public native function atomicCompareAndSwapLength(expectedLength: int, newLength: int): int;
    public native function get shareable(): Boolean;
    public native function set shareable(newValue: Boolean): void;
}

// The type names: "pkg::Name" of the value's class (void for undefined, null for null) or of its
// base class, or null. (Statics until the library's script can define package functions: the
// compiler makes them closures, which the bootstrap cannot run before Function exists.)
public final class TypeDescription {
    public static native function getQualifiedClassName(value: *): String;
    public static native function getQualifiedSuperclassName(value: *): String;
    // The description object of the value's type under the flag bits, or null; its XML form.
    public static native function describeTypeJSON(value: *, flags: uint): Object;
    public static native function describeType(value: *, flags: uint): XML;
}

}

package zorvel.system {

public final class MemoryInfo {}

}

// The prototype functions of Object, Function, Boolean, Number, int, uint, String, the errors and
// Date: what script compiled for the public namespace finds. Each prototype is made not
// enumerable once its functions are in place.
package {

Object.prototype.hasOwnProperty = function(name: * = undefined): Boolean { return Object._hasOwnProperty(this, name); };
Object.prototype.propertyIsEnumerable = function(name: * = undefined): Boolean {
    return Object._propertyIsEnumerable(this, name);
};
Object.prototype.isPrototypeOf = function(v: * = undefined): Boolean { return Object._isPrototypeOf(this, v); };
Object.prototype.setPropertyIsEnumerable = function(name: String, flag: Boolean): void {
    Object._setPropertyIsEnumerable(this, name, flag);
};
Object.prototype.toString = Object.prototype.toLocaleString = function(): String { return Object._toString(this); };
Object.prototype.valueOf = function(): * { return this; };
Object._dontEnumPrototype(Object.prototype);

Function.prototype.call = function(thisArg: * = undefined, ...args): * {
    var f: Function = this;
    return f.AS3::apply(thisArg, args);
};
Function.prototype.apply = function(thisArg: * = undefined, argArray: * = undefined): * {
    var f: Function = this;
    return f.AS3::apply(thisArg, argArray);
};
Function.prototype.toString = Function.prototype.toLocaleString = function(): String { return "function Function() {}"; };
Object._dontEnumPrototype(Function.prototype);

Boolean.prototype.toString = function(): String {
    if (this === Boolean.prototype) return "false";
    var b: Boolean = this;
    return b.AS3::toString();
};
Boolean.prototype.valueOf = function(): Boolean {
    if (this === Boolean.prototype) return false;
    var b: Boolean = this;
    return b;
};
Object._dontEnumPrototype(Boolean.prototype);

// Number's, int's and uint's prototypes share the text functions; toString and valueOf check
// their receiver.
Number.prototype.toString = Number.prototype.toLocaleString = function(radix: * = 10): String {
    if (this === Number.prototype) return "0";
    if (!(this is Number)) Error.throwError(TypeError, 1004, "Number.prototype.toString");
    return Number._numberToString(this, radix);
};
Number.prototype.valueOf = function(): * {
    if (this === Number.prototype) return 0;
    if (!(this is Number)) Error.throwError(TypeError, 1004, "Number.prototype.valueOf");
    return this;
};
Number.prototype.toExponential = function(p: * = 0): String {
    var n: Number = Number(this);
    return n.AS3::toExponential(p);
};
Number.prototype.toPrecision = function(p: * = 0): String {
    var n: Number = Number(this);
    return n.AS3::toPrecision(p);
};
Number.prototype.toFixed = function(p: * = 0): String {
    var n: Number = Number(this);
    return n.AS3::toFixed(p);
};
Object._dontEnumPrototype(Number.prototype);
int.prototype.toString = int.prototype.toLocaleString = Number.prototype.toString;
int.prototype.valueOf = Number.prototype.valueOf;
int.prototype.toExponential = Number.prototype.toExponential;
int.prototype.toPrecision = Number.prototype.toPrecision;
int.prototype.toFixed = Number.prototype.toFixed;
Object._dontEnumPrototype(int.prototype);
uint.prototype.toString = uint.prototype.toLocaleString = Number.prototype.toString;
uint.prototype.valueOf = Number.prototype.valueOf;
uint.prototype.toExponential = Number.prototype.toExponential;
uint.prototype.toPrecision = Number.prototype.toPrecision;
uint.prototype.toFixed = Number.prototype.toFixed;
Object._dontEnumPrototype(uint.prototype);

String.prototype.toString = String.prototype.valueOf = function(): String {
    if (this === String.prototype) return "";
    if (!(this is String)) Error.throwError(TypeError, 1004, "String.prototype.toString");
    return this;
};
Object._dontEnumPrototype(String.prototype);

// The errors: name on each prototype, message on the instance, toString as Node writes it.
Error.prototype.name = "Error";
Error.prototype.toString = function(): String {
    var e: * = this;
    var name: String = e.name === undefined ? "Error" : String(e.name);
    var message: String = e.message === undefined ? "" : String(e.message);
    if (name == "") return message;
    if (message == "") return name;
    return name + ": " + message;
};
Object._dontEnumPrototype(Error.prototype);
DefinitionError.prototype.name = "DefinitionError";
EvalError.prototype.name = "EvalError";
RangeError.prototype.name = "RangeError";
ReferenceError.prototype.name = "ReferenceError";
SecurityError.prototype.name = "SecurityError";
SyntaxError.prototype.name = "SyntaxError";
TypeError.prototype.name = "TypeError";
URIError.prototype.name = "URIError";
VerifyError.prototype.name = "VerifyError";
UninitializedError.prototype.name = "UninitializedError";
ArgumentError.prototype.name = "ArgumentError";
zorvel.errors.IOError.prototype.name = "IOError";
zorvel.errors.MemoryError.prototype.name = "MemoryError";
zorvel.errors.IllegalOperationError.prototype.name = "IllegalOperationError";
zorvel.errors.EOFError.prototype.name = "EOFError";

Date._installPrototype(Date.prototype);
JSON._setAs3ns(AS3);
Array._installPrototype(Array.prototype);
// RegExp's prototype is itself a RegExp, so its functions are set from here, where the class's
// private names are not open (inside the class a write of "toString" would reach the private
// method). Each takes only a RegExp as its receiver (TypeError 1034) and passes its argument on
// as a String.
RegExp.prototype.exec = function(s: * = undefined): * { var r: RegExp = this; return r.AS3::exec(String(s)); };
RegExp.prototype.test = function(s: * = undefined): Boolean { var r: RegExp = this; return r.AS3::test(String(s)); };
RegExp.prototype.toString = function(): String { var r: RegExp = this; return RegExp._text(r); };
Object._dontEnumPrototype(RegExp.prototype);
// Vector.<*>'s prototype also serves every other element class's vectors.
Vector._installPrototype(Vector$object.prototype, function(o: *): Vector$object { var v: Vector$object = o; return v; });
Vector._installPrototype(Vector$int.prototype, function(o: *): Vector$int { var v: Vector$int = o; return v; });
Vector._installPrototype(Vector$uint.prototype, function(o: *): Vector$uint { var v: Vector$uint = o; return v; });
Vector._installPrototype(Vector$double.prototype, function(o: *): Vector$double { var v: Vector$double = o; return v; });

// A dictionary and a byte array inside a JSON text are written as their names; on the prototype,
// so that "toJSON" stays free as a dictionary's key.
zorvel.utils.Dictionary.prototype.toJSON = function(key: * = undefined): * { return "Dictionary"; };
Object._dontEnumPrototype(zorvel.utils.Dictionary.prototype);
zorvel.utils.ByteArray.prototype.toJSON = function(k: * = undefined): * { return "ByteArray"; };
Object._dontEnumPrototype(zorvel.utils.ByteArray.prototype);

}
