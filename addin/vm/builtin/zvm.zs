// The VM package: the type names and type descriptions as package functions, with the flag bits
// of a description. A script of its own ahead of the main one: the VM runs it when code first
// names one of its definitions, after the main script has made Function, which the functions'
// closures need (made at the main script's start, they could not be).
package zvm {

import zorvel.utils.TypeDescription;

// Flag bits of describeTypeJSON and describeType.
public const HIDE_NSURI_METHODS: uint = 0x0001;
public const INCLUDE_BASES: uint = 0x0002;
public const INCLUDE_INTERFACES: uint = 0x0004;
public const INCLUDE_VARIABLES: uint = 0x0008;
public const INCLUDE_ACCESSORS: uint = 0x0010;
public const INCLUDE_METHODS: uint = 0x0020;
public const INCLUDE_METADATA: uint = 0x0040;
public const INCLUDE_CONSTRUCTOR: uint = 0x0080;
public const INCLUDE_TRAITS: uint = 0x0100;
public const USE_ITRAITS: uint = 0x0200;
public const HIDE_OBJECT: uint = 0x0400;
public const ZORVEL10_FLAGS: uint = 0x05FF;

// "pkg::Name" of the value's class ("void" for undefined, "null" for null), or null.
public function getQualifiedClassName(value: *): String {
    return TypeDescription.getQualifiedClassName(value);
}

// The same of the value's base class; null for Object and for values without a class.
public function getQualifiedSuperclassName(value: *): String {
    return TypeDescription.getQualifiedSuperclassName(value);
}

// The description object of the value's type under the flag bits, or null.
public function describeTypeJSON(value: *, flags: uint): Object {
    return TypeDescription.describeTypeJSON(value, flags);
}

// Its XML form.
public function describeType(value: *, flags: uint): XML {
    return TypeDescription.describeType(value, flags);
}

}
