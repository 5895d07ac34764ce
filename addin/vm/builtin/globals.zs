// The package-level functions of the unnamed package: the URI functions, escape and unescape, the
// number tests and parsers, isXMLName, the class aliases and the compatibility probe, over the
// natives of the global object's class. A script of its own ahead of the main one, as the VM
// package's is: the VM runs it when code first names one of them, after the main script has made
// Function, which their closures need. Each takes extra arguments and ignores them, as a script
// function does (`["1", "2"].map(parseFloat)` hands it three).
package {

public function decodeURI(uri: String = "undefined", ...ignored): String { return Object._decodeURI(uri); }
public function decodeURIComponent(uri: String = "undefined", ...ignored): String { return Object._decodeURIComponent(uri); }
public function encodeURI(uri: String = "undefined", ...ignored): String { return Object._encodeURI(uri); }
public function encodeURIComponent(uri: String = "undefined", ...ignored): String { return Object._encodeURIComponent(uri); }
public function escape(s: String = "undefined", ...ignored): String { return Object._escape(s); }
public function unescape(s: String = "undefined", ...ignored): String { return Object._unescape(s); }
public function isNaN(n: Number = NaN, ...ignored): Boolean { return Object._isNaN(n); }
public function isFinite(n: Number = NaN, ...ignored): Boolean { return Object._isFinite(n); }
public function parseInt(s: String = "NaN", radix: int = 0, ...ignored): Number { return Object._parseInt(s, radix); }
public function parseFloat(s: String = "NaN", ...ignored): Number { return Object._parseFloat(s); }
public function isXMLName(value: * = undefined, ...ignored): Boolean { return Object._isXMLName(value); }
public function registerClassAlias(aliasName: String, classObject: Class, ...ignored): void {
    Object._registerClassAlias(aliasName, classObject);
}
public function getClassByAlias(aliasName: String, ...ignored): Class { return Object._getClassByAlias(aliasName); }
public function bugzilla(n: int, ...ignored): Boolean { return Object._bugzilla(n); }

}
