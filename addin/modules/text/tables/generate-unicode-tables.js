#!/usr/bin/env node
// Writes SkelvUnicodeTables.inc (the text library's Unicode 7.0 range tables) from the npm package
// unicode-7.0.0 (0.7.5), unpacked in the folder given as the first argument:
//   npm pack unicode-7.0.0@0.7.5 && tar xzf unicode-7.0.0-0.7.5.tgz
//   node generate-unicode-tables.js package > SkelvUnicodeTables.inc
// Each table is sorted by code point: bits 0-20 the first code point of a range, the value in the
// table's own bits; a sentinel entry at 0x110000 ends it.
'use strict';
const path = require('path');
const root = path.resolve(process.argv[2] || 'package');
const load = (property, value) => require(path.join(root, property, value, 'code-points.js'));
const SIZE = 0x110000;

function fill(property, names, fallback) {
  const values = new Uint8Array(SIZE).fill(fallback);
  for (const [name, v] of Object.entries(names)) for (const cp of load(property, name)) values[cp] = v;
  return values;
}

// Ranges of equal keys; entry = (value << shift) | start, with the value taken from valueOf(cp).
function ranges(keyOf, valueOf, shift) {
  const out = [];
  let last = null;
  for (let cp = 0; cp < SIZE; ++cp) {
    const key = keyOf(cp);
    if (key !== last) {
      out.push(((valueOf(cp) << shift) | cp) >>> 0);
      last = key;
    }
  }
  out.push(SIZE);
  return out;
}

const lineBreak = fill('Line_Break', {
  Open_Punctuation: 0, Close_Punctuation: 1, Quotation: 2, Glue: 3, Nonstarter: 4, Exclamation: 5,
  Break_Symbols: 6, Infix_Numeric: 7, Prefix_Numeric: 8, Postfix_Numeric: 9, Numeric: 10, Alphabetic: 11,
  Ideographic: 12, Inseparable: 13, Hyphen: 14, Break_After: 15, Break_Before: 16, Break_Both: 17, ZWSpace: 18,
  Combining_Mark: 19, Word_Joiner: 20, H2: 21, H3: 21, JL: 23, JV: 24, JT: 25, Contingent_Break: 26,
  Mandatory_Break: 27, Carriage_Return: 28, Line_Feed: 29, Next_Line: 30, Space: 31, Close_Parenthesis: 32,
  Hebrew_Letter: 33, Regional_Indicator: 34, Ambiguous: 35, Complex_Context: 36, Surrogate: 37, Unknown: 38,
  Conditional_Japanese_Starter: 39,
}, 38);
const wordBreak = fill('Word_Break', {
  ExtendNumLet: 0, Format: 1, Katakana: 2, ALetter: 3, MidLetter: 4, MidNum: 5, Numeric: 6, Other: 7, CR: 8,
  LF: 9, Extend: 10, MidNumLet: 11, Newline: 12, Single_Quote: 13, Double_Quote: 14, Hebrew_Letter: 15,
  Regional_Indicator: 16,
}, 7);
const bidi = fill('Bidi_Class', {
  Arabic_Letter: 0, Arabic_Number: 1, Paragraph_Separator: 2, Boundary_Neutral: 3, Common_Separator: 4,
  European_Number: 5, European_Separator: 6, European_Terminator: 7, Left_To_Right: 8,
  Left_To_Right_Embedding: 9, Left_To_Right_Override: 10, Nonspacing_Mark: 11, Other_Neutral: 12,
  Pop_Directional_Format: 13, Right_To_Left: 14, Right_To_Left_Embedding: 15, Right_To_Left_Override: 16,
  Segment_Separator: 17, White_Space: 18, First_Strong_Isolate: 19, Left_To_Right_Isolate: 20,
  Pop_Directional_Isolate: 21, Right_To_Left_Isolate: 22,
}, 8);
// Code points the data does not list take the defaults of the derived bidirectional classes:
// R and AL in the right-to-left blocks, ET among the currency symbols, BN for default ignorables
// and noncharacters, L elsewhere.
{
  const listed = new Uint8Array(SIZE);
  for (const name of require(path.join(root, 'index.js')).Bidi_Class) for (const cp of load('Bidi_Class', name)) listed[cp] = 1;
  const defaults = [
    [0x0590, 0x05FF, 14], [0x07C0, 0x089F, 14], [0xFB1D, 0xFB4F, 14], [0x10800, 0x10FFF, 14], [0x1E800, 0x1EFFF, 14],
    [0x0600, 0x07BF, 0], [0x08A0, 0x08FF, 0], [0xFB50, 0xFDCF, 0], [0xFDF0, 0xFDFF, 0], [0xFE70, 0xFEFF, 0],
    [0x1EE00, 0x1EEFF, 0], [0x20A0, 0x20CF, 7],
  ];
  for (const [first, last, v] of defaults) for (let cp = first; cp <= last; ++cp) if (!listed[cp]) bidi[cp] = v;
  for (const name of ['Default_Ignorable_Code_Point', 'Noncharacter_Code_Point'])
    for (const cp of load('Binary_Property', name)) if (!listed[cp]) bidi[cp] = 3;
}
const nonspacing = fill('General_Category', {Nonspacing_Mark: 1}, 0);
const white = fill('Binary_Property', {White_Space: 1}, 0);
const ignorable = fill('Binary_Property', {Default_Ignorable_Code_Point: 1}, 0);
for (const cp of load('Binary_Property', 'Variation_Selector')) ignorable[cp] = 3;

// Script numbers by ISO 15924 code; Common, Inherited and unassigned code points outside a
// script's block carry 254.
const scriptCodes = {
  Arabic: 'Arab', Armenian: 'Armn', Balinese: 'Bali', Bengali: 'Beng', Bopomofo: 'Bopo', Braille: 'Brai',
  Buginese: 'Bugi', Buhid: 'Buhd', Canadian_Aboriginal: 'Cans', Cherokee: 'Cher', Cypriot: 'Cprt',
  Cyrillic: 'Cyrl', Devanagari: 'Deva', Deseret: 'Dsrt', Ethiopic: 'Ethi', Georgian: 'Geor', Glagolitic: 'Glag',
  Gothic: 'Goth', Greek: 'Grek', Gujarati: 'Gujr', Gurmukhi: 'Guru', Hangul: 'Hang', Han: 'Hani', Hanunoo: 'Hano',
  Hebrew: 'Hebr', Hiragana: 'Hira', Old_Italic: 'Ital', Katakana: 'Kana', Kharoshthi: 'Khar', Khmer: 'Khmr',
  Kannada: 'Knda', Lao: 'Laoo', Latin: 'Latn', Limbu: 'Limb', Linear_B: 'Linb', Malayalam: 'Mlym',
  Mongolian: 'Mong', Myanmar: 'Mymr', Nko: 'Nkoo', Ogham: 'Ogam', Oriya: 'Orya', Osmanya: 'Osma',
  Phags_Pa: 'Phag', Phoenician: 'Phnx', Runic: 'Runr', Shavian: 'Shaw', Sinhala: 'Sinh', Syloti_Nagri: 'Sylo',
  Syriac: 'Syrc', Tagbanwa: 'Tagb', Tai_Le: 'Tale', New_Tai_Lue: 'Talu', Tamil: 'Taml', Telugu: 'Telu',
  Tifinagh: 'Tfng', Tagalog: 'Tglg', Thaana: 'Thaa', Thai: 'Thai', Tibetan: 'Tibt', Ugaritic: 'Ugar',
  Old_Persian: 'Xpeo', Cuneiform: 'Xsux', Yi: 'Yiii', Coptic: 'Copt', Carian: 'Cari', Cham: 'Cham',
  Kayah_Li: 'Kali', Lepcha: 'Lepc', Lycian: 'Lyci', Lydian: 'Lydi', Ol_Chiki: 'Olck', Rejang: 'Rjng',
  Saurashtra: 'Saur', Sundanese: 'Sund', Vai: 'Vaii', Imperial_Aramaic: 'Armi', Avestan: 'Avst', Bamum: 'Bamu',
  Batak: 'Batk', Brahmi: 'Brah', Egyptian_Hieroglyphs: 'Egyp', Javanese: 'Java', Kaithi: 'Kthi', Lisu: 'Lisu',
  Mandaic: 'Mand', Meroitic_Cursive: 'Merc', Meroitic_Hieroglyphs: 'Mero', Meetei_Mayek: 'Mtei',
  Old_Turkic: 'Orkh', Inscriptional_Pahlavi: 'Phli', Miao: 'Plrd', Inscriptional_Parthian: 'Prti',
  Samaritan: 'Samr', Old_South_Arabian: 'Sarb', Sharada: 'Shrd', Sora_Sompeng: 'Sora', Takri: 'Takr',
  Tai_Viet: 'Tavt', Tai_Tham: 'Lana', Chakma: 'Cakm', Caucasian_Albanian: 'Aghb', Bassa_Vah: 'Bass',
  Duployan: 'Dupl', Elbasan: 'Elba', Grantha: 'Gran', Pahawh_Hmong: 'Hmng', Khojki: 'Khoj', Linear_A: 'Lina',
  Mahajani: 'Mahj', Manichaean: 'Mani', Mende_Kikakui: 'Mend', Modi: 'Modi', Mro: 'Mroo',
  Old_North_Arabian: 'Narb', Nabataean: 'Nbat', Palmyrene: 'Palm', Pau_Cin_Hau: 'Pauc', Old_Permic: 'Perm',
  Psalter_Pahlavi: 'Phlp', Siddham: 'Sidd', Khudawadi: 'Sind', Tirhuta: 'Tirh', Warang_Citi: 'Wara',
};
const numbered = ('Arab Armn Bali Beng Bopo Brai Bugi Buhd Cans Cher - Cprt Cyrl Deva Dsrt Ethi Geor Glag Goth Grek ' +
  'Gujr Guru Hang Hani Hano Hebr Hira - Ital Kana Khar Khmr Knda Laoo Latn Limb Linb Mlym Mong Mymr Nkoo Ogam ' +
  'Orya Osma Phag Phnx Runr Shaw Sinh Sylo Syrc Tagb Tale Talu Taml Telu Tfng Tglg Thaa Thai Tibt Ugar Xpeo ' +
  'Xsux Yiii Copt Cari Cham Kali Lepc Lyci Lydi Olck Rjng Saur Sund Vaii Armi Avst Bamu Batk Brah Egyp Java ' +
  'Kthi Lisu Mand Merc Mero Mtei Orkh Phli Plrd Prti Samr Sarb Shrd Sora Takr Tavt Lana Cakm Aghb Bass Dupl ' +
  'Elba Gran Hmng Khoj Lina Mahj Mani Mend Modi Mroo Narb Nbat Palm Pauc Perm Phlp Sidd Sind Tirh Wara').split(' ');
const scriptNumber = {};
numbered.forEach((code, i) => { if (code !== '-') scriptNumber[code] = i + 1; });
const COMMON = 254;
const script = new Uint8Array(SIZE).fill(COMMON);
for (const [name, code] of Object.entries(scriptCodes)) for (const cp of load('Script', name)) script[cp] = scriptNumber[code];
{
  // An unassigned code point inside a block takes the script of the block's assigned letters when
  // they have exactly one script.
  const assigned = new Uint8Array(SIZE).fill(1);
  for (const cp of load('General_Category', 'Unassigned')) assigned[cp] = 0;
  for (const name of require(path.join(root, 'index.js')).Block) {
    const cps = load('Block', name);
    const seen = new Set();
    for (const cp of cps) if (assigned[cp] && script[cp] !== COMMON) seen.add(script[cp]);
    if (seen.size !== 1) continue;
    const only = [...seen][0];
    for (const cp of cps) if (!assigned[cp]) script[cp] = only;
  }
}

const tables = {
  kSkelvScripts: ranges(cp => script[cp], cp => script[cp], 21),
  kSkelvNonspacingMarks: ranges(cp => nonspacing[cp], cp => nonspacing[cp], 26),
  kSkelvLineWordBreak: ranges(cp => lineBreak[cp] * 32 + wordBreak[cp], cp => (lineBreak[cp] << 5) | wordBreak[cp], 21),
  kSkelvBidiClasses: ranges(cp => bidi[cp], cp => bidi[cp], 21),
  kSkelvWhiteSpace: ranges(cp => white[cp], cp => white[cp], 21),
  kSkelvDefaultIgnorable: ranges(cp => ignorable[cp], cp => ignorable[cp], 21),
};

// Bracket pairs: numbered by opening bracket in code point order; canonically equivalent
// brackets (U+2329/U+3008, U+232A/U+3009) share their pair's number.
const mirror = require(path.join(root, 'Bidi_Mirroring_Glyph', 'index.js'));
const open = load('Bidi_Paired_Bracket_Type', 'Open').slice().sort((a, b) => a - b);
const shared = {0x3008: 0x2329};
const pairValue = {};
let next = 2;
const brackets = [];
for (const cp of open) {
  const value = shared[cp] !== undefined ? pairValue[shared[cp]] : (next += 2) - 2;
  pairValue[cp] = value;
  const close = mirror.get(cp).codePointAt(0);
  brackets.push([cp, value], [close, value + 1]);
}
brackets.sort((a, b) => a[0] - b[0]);
tables.kSkelvBracketPairs = brackets.map(([cp, v]) => ((v << 21) | cp) >>> 0).concat([SIZE]);

// Mirroring: code points whose mirror is the next one and back, then the other pairs both ways.
const mirrored = [...mirror.entries()].map(([cp, m]) => [cp, m.codePointAt(0)]).filter(([cp]) => cp < 0x10000);
const mirrorOf = new Map(mirrored);
const neighbours = mirrored.filter(([cp, m]) => m === cp + 1 && mirrorOf.get(cp + 1) === cp).map(([cp]) => cp);
const covered = new Set(neighbours.flatMap(cp => [cp, cp + 1]));
const explicit = mirrored.filter(([cp]) => !covered.has(cp)).map(([cp, m]) => ((m << 16) | cp) >>> 0);

function emit(name, type, values) {
  const lines = [];
  for (let i = 0; i < values.length; i += 8)
    lines.push('    ' + values.slice(i, i + 8).map(v => '0x' + v.toString(16).toUpperCase().padStart(8, '0')).join(', ') + ',');
  return `constexpr ${type} ${name}[${values.length}] = {\n${lines.join('\n')}\n};\n`;
}

let out = '// Generated by tables/generate-unicode-tables.js from the Unicode 7.0 data of the npm package\n' +
          '// unicode-7.0.0 (0.7.5); do not edit. Range entries: bits 0-20 the first code point.\n' +
          '// clang-format off\n';
for (const [name, values] of Object.entries(tables)) out += emit(name, 'uint32_t', values);
out += emit('kSkelvMirrorNeighbours', 'uint16_t', neighbours).replace(/0x0000/g, '0x');
out += emit('kSkelvMirrorPairs', 'uint32_t', explicit.sort((a, b) => (a & 0xFFFF) - (b & 0xFFFF)));
out += '// clang-format on\n';
process.stdout.write(out);
for (const [name, values] of Object.entries(tables)) process.stderr.write(`${name}: ${values.length}\n`);
process.stderr.write(`kSkelvMirrorNeighbours: ${neighbours.length}\nkSkelvMirrorPairs: ${explicit.length}\n`);
