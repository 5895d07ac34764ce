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
    // A namespace is an atom of its own, no object: the natives take it as an argument.
    public function get uri(): String { return uriOf(this); }
    public function get prefix(): * { return prefixOf(this); }
    private static native function uriOf(ns: *): String;
    private static native function prefixOf(ns: *): *;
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
    public static native function settings(): Object;
    public static native function setSettings(o: * = undefined): void;
    public static native function defaultSettings(): Object;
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
    }
}

XML.initPrototype();
XMLList.initPrototype();
QName.initPrototype();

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

public final class TypeDescription {}

}

package zorvel.system {

public final class MemoryInfo {}

}
