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

// Read-only statics rather than constants: a slot in a class object breaks the boot.
public final class ObjectEncoding {
    public static function get AMF0(): uint { return 0; }
    public static function get AMF3(): uint { return 3; }
    public static function get DEFAULT(): uint { return 3; }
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
    public function Dictionary(weakKeys: Boolean = false) {}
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

public final class TypeDescription {}

}

package zorvel.system {

public final class MemoryInfo {}

}
