// Characters past U+FFFF written as escaped surrogate pairs, and lone surrogates.
var face = "\ud83d\ude00";
var mixed = "a\u00e9\u4e2d\uD83D\uDE00z";
print(face, face.length, face.charCodeAt(0), face.charCodeAt(1));
print(mixed, mixed.length, mixed.indexOf(face), mixed.substr(3, 2) == face);
var high = "\ud83d";
var low = "\ude00";
print(high.length, high.charCodeAt(0), low.charCodeAt(0), high + low == face, low + high == face);
print(encodeURIComponent(face), escape(face), String.fromCharCode(0xD83D, 0xDE00) == face);
print(face.split("").length, [face, "x"].join(high + low), JSON.stringify(face).length);
