// The package-level functions Node has no twin of: XML names, class aliases, the probe.
print(isXMLName("item"), isXMLName("_a.b-c"), isXMLName("1st"), isXMLName("a:b"), isXMLName(""), isXMLName());
class Point { x: int = 1; }
registerClassAlias("geo.Point", Point);
print(getClassByAlias("geo.Point") === Point);
function refusal(f) {
    try { f(); return "none"; } catch (e) { return e.name + " " + e.errorID; }
}
print(refusal(function () { getClassByAlias("no.such.Alias"); }), refusal(function () { registerClassAlias("", Point); }),
      refusal(function () { registerClassAlias("x", null); }));
print(bugzilla(504525), bugzilla(574600), bugzilla(661330), bugzilla(1));
