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
    public function Array(...args) {}
    native function get length(): uint;
    native function set length(n: uint): void;
}

[native(cls="VectorClass", instance="ObjectVectorObject")]
public dynamic class Vector {}

[native(cls="ObjectVectorClass", instance="ObjectVectorObject")]
public dynamic class Vector$object {
    native function get length(): uint;
}

[native(cls="IntVectorClass", instance="IntVectorObject")]
public dynamic class Vector$int {
    native function get length(): uint;
}

[native(cls="UIntVectorClass", instance="UIntVectorObject")]
public dynamic class Vector$uint {
    native function get length(): uint;
}

[native(cls="DoubleVectorClass", instance="DoubleVectorObject")]
public dynamic class Vector$double {
    native function get length(): uint;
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

[native(cls="RegExpClass", instance="RegExpObject", construct="override")]
public dynamic class RegExp {
    public function RegExp(pattern: * = undefined, flags: * = undefined) {}
    public native function exec(s: String = ""): *;
    public function test(s: String = ""): Boolean { return this.exec(s) != null; }
    public native function get source(): String;
    public native function get global(): Boolean;
    public native function get ignoreCase(): Boolean;
    public native function get multiline(): Boolean;
    public native function get dotall(): Boolean;
    public native function get extended(): Boolean;
    public native function get lastIndex(): int;
    public native function set lastIndex(index: int): void;
    // "/source/" and the letters of the flags that are on.
    public native function toString(): String;
}

[native(cls="JSONClass", construct="none")]
public final class JSON {
    static native function parseCore(text: String): *;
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
    public function Dictionary(weakKeys: Boolean = false) {}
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
