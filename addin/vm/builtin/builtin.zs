// The VM's builtin library: the classes the engine finds by their fixed indexes, in that order
// (classes.txt pins them). Class bodies stay empty until their natives are built; a `native`
// member that no C++ code implements yet is a stub raising an internal error.
package {

// The root class declares no methods: the global object's method table shares its layout before
// the class exists.
[native(cls="ObjectClass")]
public dynamic class Object {
    public function Object() {}
}

[native(cls="ClassClass")]
public dynamic class Class {}

[native(cls="FunctionClass", instance="FunctionObject")]
public dynamic class Function {
    native function get length(): int;
}

[native(cls="NamespaceClass", instance="NamespaceObject")]
public final class Namespace {
    native function get uri(): String;
    native function get prefix(): *;
}

[native(cls="BooleanClass")]
public final class Boolean {}

[native(cls="NumberClass")]
public final class Number {
    native function toFixed(digits: * = 0): String;
}

[native(cls="IntClass")]
public final class int {}

[native(cls="UIntClass")]
public final class uint {}

[native(cls="StringClass", instance="StringObject")]
public final class String {
    native function get length(): int;
    native function charCodeAt(index: Number = 0): Number;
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
    native function push(...args): uint;
    native function unshift(...args): uint;
    native function insertAt(index: int, element: *): void;
    native function removeAt(index: int): *;

    // The methods forward to the generic statics, which take any object as the receiver.
    public function join(sep: * = undefined): String { return _join(this, sep); }
    public function toString(): String { return _join(this, ","); }
    public function toLocaleString(): String {
        var n: uint = this.length;
        var out: String = "";
        for (var i: uint = 0; i < n; i++) {
            if (i > 0) out += ",";
            var e: * = this[i];
            if (e !== null && e !== undefined) out += e.toLocaleString();
        }
        return out;
    }
    public function pop(): * { return _pop(this); }
    public function reverse(): Array { return _reverse(this); }
    public function concat(...args): Array { return _concat(this, args); }
    public function shift(): * { return _shift(this); }
    public function slice(A: * = 0, B: * = 4294967295): Array { return _slice(this, Number(A), Number(B)); }
    public function splice(...args): * {
        if (args.length == 0) return undefined;
        return _splice(this, args);
    }
    public function sort(...args): * { return _sort(this, args); }
    public function sortOn(names: *, options: * = 0): * { return _sortOn(this, names, options); }
    public function indexOf(x: *, from: * = 0): int { return _indexOf(this, x, int(from)); }
    public function lastIndexOf(x: *, from: * = 2147483647): int { return _lastIndexOf(this, x, int(from)); }
    public function every(callback: Function, thisObject: * = null): Boolean { return _every(this, callback, thisObject); }
    public function some(callback: Function, thisObject: * = null): Boolean { return _some(this, callback, thisObject); }
    public function forEach(callback: Function, thisObject: * = null): void { _forEach(this, callback, thisObject); }
    public function map(callback: Function, thisObject: * = null): Array { return _map(this, callback, thisObject); }
    public function filter(callback: Function, thisObject: * = null): Array { return _filter(this, callback, thisObject); }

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

[native(cls="VectorClass", instance="ObjectVectorObject")]
public dynamic class Vector {}

[native(cls="ObjectVectorClass", instance="ObjectVectorObject")]
public dynamic class Vector$object {
    native function get length(): uint;
    native function set length(n: uint): void;
    native function get fixed(): Boolean;
    native function set fixed(f: Boolean): void;
    native function push(...args): uint;
    native function unshift(...args): uint;
    native function pop(): *;
    native function shift(): *;
    native function insertAt(index: int, element: *): void;
    native function removeAt(index: int): *;
    native function concat(...items): Vector$object;
    native function join(sep: String = ","): String;
    native function indexOf(x: *, from: Number = 0): int;
    native function lastIndexOf(x: *, from: Number = 2147483647): int;
    native function slice(start: Number = 0, end: Number = 2147483647): Vector$object;
    native function splice(start: Number, deleteCount: Number = 4294967295, ...items): Vector$object;
    native function map(callback: Function, thisObject: * = null): *;
    native function filter(callback: Function, thisObject: * = null): Vector$object;
    native function reverse(): Vector$object;
    public function toString(): String { return this.join(); }
    public function toLocaleString(): String {
        var out: String = "";
        for (var i: uint = 0; i < this.length; i++) {
            if (i > 0) out += ",";
            var e: * = this[i];
            if (e !== null) out += e.toLocaleString();
        }
        return out;
    }
    // A receiver object that is no Object is passed as null.
    public function every(callback: Function, thisObject: * = null): Boolean {
        return _every(this, callback, thisObject is Object ? thisObject : null);
    }
    public function some(callback: Function, thisObject: * = null): Boolean {
        return _some(this, callback, thisObject is Object ? thisObject : null);
    }
    public function forEach(callback: Function, thisObject: * = null): void {
        _forEach(this, callback, thisObject is Object ? thisObject : null);
    }
    public function sort(compareOrOptions: * = undefined): Vector$object {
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
    native function get length(): uint;
    native function set length(n: uint): void;
    native function get fixed(): Boolean;
    native function set fixed(f: Boolean): void;
    native function push(...args): uint;
    native function unshift(...args): uint;
    native function pop(): *;
    native function shift(): *;
    native function insertAt(index: int, element: *): void;
    native function removeAt(index: int): *;
    native function concat(...items): Vector$int;
    native function join(sep: String = ","): String;
    native function indexOf(x: *, from: Number = 0): int;
    native function lastIndexOf(x: *, from: Number = 2147483647): int;
    native function slice(start: Number = 0, end: Number = 2147483647): Vector$int;
    native function splice(start: Number, deleteCount: Number = 4294967295, ...items): Vector$int;
    native function map(callback: Function, thisObject: * = null): *;
    native function filter(callback: Function, thisObject: * = null): Vector$int;
    native function reverse(): Vector$int;
    public function toString(): String { return this.join(); }
    public function toLocaleString(): String {
        var out: String = "";
        for (var i: uint = 0; i < this.length; i++) {
            if (i > 0) out += ",";
            var e: * = this[i];
            if (e !== null) out += e.toLocaleString();
        }
        return out;
    }
    // A receiver object that is no Object is passed as null.
    public function every(callback: Function, thisObject: * = null): Boolean {
        return _every(this, callback, thisObject is Object ? thisObject : null);
    }
    public function some(callback: Function, thisObject: * = null): Boolean {
        return _some(this, callback, thisObject is Object ? thisObject : null);
    }
    public function forEach(callback: Function, thisObject: * = null): void {
        _forEach(this, callback, thisObject is Object ? thisObject : null);
    }
    public function sort(compareOrOptions: * = undefined): Vector$int {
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
    native function get length(): uint;
    native function set length(n: uint): void;
    native function get fixed(): Boolean;
    native function set fixed(f: Boolean): void;
    native function push(...args): uint;
    native function unshift(...args): uint;
    native function pop(): *;
    native function shift(): *;
    native function insertAt(index: int, element: *): void;
    native function removeAt(index: int): *;
    native function concat(...items): Vector$uint;
    native function join(sep: String = ","): String;
    native function indexOf(x: *, from: Number = 0): int;
    native function lastIndexOf(x: *, from: Number = 2147483647): int;
    native function slice(start: Number = 0, end: Number = 2147483647): Vector$uint;
    native function splice(start: Number, deleteCount: Number = 4294967295, ...items): Vector$uint;
    native function map(callback: Function, thisObject: * = null): *;
    native function filter(callback: Function, thisObject: * = null): Vector$uint;
    native function reverse(): Vector$uint;
    public function toString(): String { return this.join(); }
    public function toLocaleString(): String {
        var out: String = "";
        for (var i: uint = 0; i < this.length; i++) {
            if (i > 0) out += ",";
            var e: * = this[i];
            if (e !== null) out += e.toLocaleString();
        }
        return out;
    }
    // A receiver object that is no Object is passed as null.
    public function every(callback: Function, thisObject: * = null): Boolean {
        return _every(this, callback, thisObject is Object ? thisObject : null);
    }
    public function some(callback: Function, thisObject: * = null): Boolean {
        return _some(this, callback, thisObject is Object ? thisObject : null);
    }
    public function forEach(callback: Function, thisObject: * = null): void {
        _forEach(this, callback, thisObject is Object ? thisObject : null);
    }
    public function sort(compareOrOptions: * = undefined): Vector$uint {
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
    native function get length(): uint;
    native function set length(n: uint): void;
    native function get fixed(): Boolean;
    native function set fixed(f: Boolean): void;
    native function push(...args): uint;
    native function unshift(...args): uint;
    native function pop(): *;
    native function shift(): *;
    native function insertAt(index: int, element: *): void;
    native function removeAt(index: int): *;
    native function concat(...items): Vector$double;
    native function join(sep: String = ","): String;
    native function indexOf(x: *, from: Number = 0): int;
    native function lastIndexOf(x: *, from: Number = 2147483647): int;
    native function slice(start: Number = 0, end: Number = 2147483647): Vector$double;
    native function splice(start: Number, deleteCount: Number = 4294967295, ...items): Vector$double;
    native function map(callback: Function, thisObject: * = null): *;
    native function filter(callback: Function, thisObject: * = null): Vector$double;
    native function reverse(): Vector$double;
    public function toString(): String { return this.join(); }
    public function toLocaleString(): String {
        var out: String = "";
        for (var i: uint = 0; i < this.length; i++) {
            if (i > 0) out += ",";
            var e: * = this[i];
            if (e !== null) out += e.toLocaleString();
        }
        return out;
    }
    // A receiver object that is no Object is passed as null.
    public function every(callback: Function, thisObject: * = null): Boolean {
        return _every(this, callback, thisObject is Object ? thisObject : null);
    }
    public function some(callback: Function, thisObject: * = null): Boolean {
        return _some(this, callback, thisObject is Object ? thisObject : null);
    }
    public function forEach(callback: Function, thisObject: * = null): void {
        _forEach(this, callback, thisObject is Object ? thisObject : null);
    }
    public function sort(compareOrOptions: * = undefined): Vector$double {
        _sort(this, [compareOrOptions]);
        return this;
    }
    private static native function _every(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _some(o: *, callback: Function, thisObject: *): Boolean;
    private static native function _forEach(o: *, callback: Function, thisObject: *): void;
    private static native function _sort(o: *, args: Array): *;
}

[native(cls="ClassClosure", instance="MethodClosure")]
public final class MethodClosure extends Function {}

[native(cls="MathClass")]
public final class Math {
    static native function floor(x: Number): Number;
    static native function sqrt(x: Number): Number;
    static native function random(): Number;
}

[native(cls="ErrorClass", instance="ErrorObject")]
public dynamic class Error {
    public function Error(message: * = "", id: * = 0) {}
    native function get errorID(): int;
    native function getStackTrace(): String;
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
    native function valueOf(): Number;
    native function getTime(): Number;
    native function setTime(t: * = undefined): Number;
}

[native(cls="RegExpClass", instance="RegExpObject")]
public dynamic class RegExp {
    native function exec(s: String = ""): *;
    native function get source(): String;
}

[native(cls="JSONClass")]
public final class JSON {
    static native function parse(text: String, reviver: Function = null): *;
    static native function stringify(value: *, replacer: * = null, space: * = null): String;
}

}

package zorvel.utils {

[native(cls="ProxyClass", instance="ProxyObject")]
public dynamic class Proxy {}

}

package {

[native(cls="XMLClass", instance="XMLObject")]
public final dynamic class XML {
    native function toXMLString(): String;
    native function nodeKind(): String;
}

[native(cls="XMLListClass", instance="XMLListObject")]
public final dynamic class XMLList {
    native function length(): int;
}

[native(cls="QNameClass", instance="QNameObject")]
public final class QName {
    native function get localName(): String;
    native function get uri(): *;
}

}

package zorvel.net {

public final class ObjectEncoding {}

}

package zorvel.utils {

public final class Endian {}
public final class CompressionAlgorithm {}

[native(cls="DictionaryClass", instance="DictionaryObject")]
public dynamic class Dictionary {
    public function Dictionary(weakKeys: Boolean = false) { this.init(weakKeys); }
    // A new table, its object keys held weakly when asked; the earlier one is dropped.
    private native function init(weakKeys: Boolean): void;
    // A method rather than a prototype function: the library has no way to reach a class's
    // prototype yet. Either way it is not enumerated.
    public function toJSON(key: String): String { return "Dictionary"; }
}

[native(cls="ObjectInputClass", instance="ObjectInputObject")]
public class ObjectInput {
    native function readByte(): int;
    native function readObject(): *;
}

[native(cls="ObjectOutputClass", instance="ObjectOutputObject")]
public class ObjectOutput {
    native function writeByte(value: int): void;
    native function writeObject(value: *): void;
}

}

package zorvel.net {

[native(cls="DynamicPropertyOutputClass", instance="DynamicPropertyOutputObject")]
public class DynamicPropertyOutput {
    native function writeDynamicProperty(name: String, value: *): void;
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

[native(cls="MutexClass", instance="MutexObject")]
public final class Mutex {
    native function lock(): void;
    native function tryLock(): Boolean;
    native function unlock(): void;
}

[native(cls="ConditionClass", instance="ConditionObject")]
public final class Condition {
    public function Condition(mutex: Mutex) {}
    native function get mutex(): Mutex;
    native function wait(timeout: Number = -1): Boolean;
    native function notify(): void;
    native function notifyAll(): void;
}

}

package zorvel.sampler {

public class Sample {}

[native(cls="NewObjectSampleClass", instance="NewObjectSampleObject")]
public final class NewObjectSample extends Sample {
    native function get object(): *;
}

public final class DeleteObjectSample extends Sample {}
public final class StackFrame {}

}

package zorvel.utils {

[native(cls="ByteArrayClass", instance="ByteArrayObject")]
public class ByteArray {
    native function get length(): uint;
    native function set length(n: uint): void;
    native function readByte(): int;
    native function writeByte(value: int): void;
}

public final class TypeDescription {}

}

package zorvel.system {

public final class MemoryInfo {}

}
