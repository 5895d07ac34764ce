// Writes the number reference tables of the number tests from Node's own conversions:
//   node make-number-tables.js   (in this folder; Node 20)
// to-text.txt:   <double bits> <mode> <precision> <text>   mode 0 String(x), 1 toFixed,
//                2 toPrecision, 3 toExponential (precision "-" for mode 0)
// radix.txt:     <double bits> <radix> <text>              x.toString(radix), integers below 2^53
// from-text.txt: <N|F|NF|I> <radix> <result bits> <input>   N Number(s), F parseFloat(s), NF both
//                (the same result), I parseInt(s, radix); the input is the rest of the line, with
//                \\ for a backslash and \uXXXX for units outside printable ASCII
'use strict';
const fs = require('fs');

let state = 0x2545f491n;
function nextU64() {  // xorshift64*, fixed seed: the tables are the same on every run
    state ^= state >> 12n; state ^= (state << 25n) & 0xffffffffffffffffn; state ^= state >> 27n;
    return (state * 0x2545f4914f6cdd1dn) & 0xffffffffffffffffn;
}
function nextInt(n) { return Number(nextU64() % BigInt(n)); }

const f64 = new Float64Array(1);
const u64 = new BigUint64Array(f64.buffer);
function bits(x) { f64[0] = x; return u64[0].toString(16).padStart(16, '0'); }
function fromBits(b) { u64[0] = b; return f64[0]; }
function randomDouble() {
    for (;;) { const x = fromBits(nextU64()); if (Number.isFinite(x)) return x; }
}
function escapeText(s) {
    let out = '';
    for (let i = 0; i < s.length; ++i) {
        const c = s.charCodeAt(i);
        if (c === 0x5c) out += '\\\\';
        else if (c > 0x20 && c < 0x7f) out += s[i];
        else out += '\\u' + c.toString(16).padStart(4, '0');
    }
    return out;
}

// The exact decimal text of m * 2^e (m, e BigInt).
function exactDecimal(m, e) {
    if (e >= 0n) return (m << e).toString();
    const digits = (m * 5n ** -e).toString().padStart(Number(-e) + 1, '0');
    const point = digits.length - Number(-e);
    return (digits.slice(0, point) + '.' + digits.slice(point)).replace(/0+$/, '').replace(/\.$/, '');
}
function parts(x) {
    f64[0] = x;
    const b = u64[0];
    const biased = (b >> 52n) & 0x7ffn;
    const fraction = b & ((1n << 52n) - 1n);
    return biased === 0n ? [fraction, -1074n] : [fraction | (1n << 52n), biased - 1075n];
}
// The decimal halfway point between positive x and the next double up.
function midpointAbove(x) { const [m, e] = parts(x); return exactDecimal(2n * m + 1n, e - 1n); }

// Values.
const values = [];
const add = (x) => values.push(x);
for (let i = 0; i < 2000; ++i) add(randomDouble());
for (let i = 0; i <= 100; ++i) add(i);
for (let i = 0; i < 300; ++i) add((nextInt(2) ? -1 : 1) * nextInt(2 ** 31) * 2 ** 22 + nextInt(2 ** 22));
for (const x of [2 ** 31, 2 ** 31 - 1, -(2 ** 31), -(2 ** 31) - 1, 2 ** 32, 2 ** 53, 2 ** 53 - 1, -0, 0.1 + 0.2])
    add(x);
for (let p = -1074; p <= 1023; ++p) add(2 ** p);
for (let p = -323; p <= 308; ++p) add(Number('1e' + p));
for (const x of [1.005, 1.255, 1.256, 2.5, 0.125, 0.375, 0.5, 1.5, 15, 123, 0.000123, 1e21, 1e20, 1e-7, 1e-6,
                 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.0009, 0.009, 0.7, 0.07, 999.5,
                 0.0999, 9.995, 99.5, 0.95, 0.05, 0.045])
    add(x);

// Values for the three precision forms: moderate magnitudes, halfway decimals, and a sample of
// the values above.
const formValues = [];
for (let i = 0; i < 100; ++i) {
    const digits = String(1 + nextInt(2 ** 53)).slice(0, 1 + nextInt(17));
    formValues.push((nextInt(2) ? -1 : 1) * Number(digits + 'e' + (nextInt(46) - 25)));
}
for (let i = 0; i < 40; ++i) {
    // d.ddd5 at some precision, and its neighbours
    const digits = String(1 + nextInt(10 ** 6)) + '5';
    const x = Number(digits + 'e' + (nextInt(30) - 15));
    formValues.push(x, fromBits(BigInt('0x' + bits(x)) + 1n), fromBits(BigInt('0x' + bits(x)) - 1n));
}
for (let i = 0; i < 40; ++i) formValues.push(values[nextInt(values.length)]);
for (const x of values.slice(values.length - 29)) formValues.push(x);
for (const x of [0, -0, 1, -1, 2 ** 53]) formValues.push(x);

const toText = [];
for (const x of values) toText.push(`${bits(x)} 0 - ${String(x)}`);
for (const x of formValues) {
    for (let p = 0; p <= 20; ++p) {
        toText.push(`${bits(x)} 1 ${p} ${x.toFixed(p)}`);
        toText.push(`${bits(x)} 3 ${p} ${x.toExponential(p)}`);
    }
    for (let p = 1; p <= 21; ++p) toText.push(`${bits(x)} 2 ${p} ${x.toPrecision(p)}`);
}
fs.writeFileSync('to-text.txt', toText.join('\n') + '\n');

const radix = [];
for (let i = 0; i < 800; ++i) {
    const x = (nextInt(2) ? -1 : 1) * (nextInt(4) === 0 ? nextInt(1000) : Number(nextU64() >> 11n));
    radix.push(`${bits(x)} ${2 + (i % 35)} ${x.toString(2 + (i % 35))}`);
}
for (let r = 2; r <= 36; ++r) {
    for (const x of [0, 1, -1, r - 1, r, 2 ** 53 - 1, -(2 ** 53 - 1), 2 ** 52 + 1]) radix.push(`${bits(x)} ${r} ${x.toString(r)}`);
}
fs.writeFileSync('radix.txt', radix.join('\n') + '\n');

// Texts.
const texts = [];
for (let i = 0; i < 400; ++i) texts.push(String(randomDouble()));
for (let i = 0; i < 600; ++i) {
    let digits = '';
    const count = 16 + nextInt(30);
    for (let j = 0; j < count; ++j) digits += String(nextInt(10));
    const point = nextInt(count + 1);
    texts.push(digits.slice(0, point) + '.' + digits.slice(point) + 'e' + (nextInt(700) - 360));
}
function halfway(x) {
    // Halfway between x and the next double, exactly and a hair to either side.
    const mid = midpointAbove(x);
    const above = (mid.includes('.') ? mid : mid + '.') + '0000000000000000000000001';
    const below = mid.includes('.') ? mid.slice(0, -1) + '4' + '9999999999' : (BigInt(mid) - 1n).toString() + '.9999999999';
    texts.push(mid, above, below);
}
for (let i = 0; i < 100; ++i) halfway(Math.abs(randomDouble()));
for (let i = 0; i < 100; ++i) halfway(Number(String(1 + nextInt(2 ** 53)) + 'e' + (nextInt(60) - 30)));
for (const x of [5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1, 0.1, 9007199254740992, 2 ** -1022 - 2 ** -1074])
    halfway(x);
texts.push('1'.repeat(1250), '0.' + '0'.repeat(400) + '7'.repeat(1250), '9'.repeat(309), '9'.repeat(310),
           '1' + '0'.repeat(1000) + 'e-1000', '1'.repeat(1250) + 'e-1249', '4.9406564584124654e-324',
           '2.4703282292062327e-324', '2.4703282292062328e-324', '1e4294967296', '1e-4294967296', '0e99999999999',
           '1e309', '1e-400', '-1e-400', '123456789012345678901234567890', '0.1e1', '  12  ', '\t\n\v\f\r 7',
           '', '   ', 'Infinity', '-Infinity', '+Infinity', 'Infinityx', '12abc', '1e-', '0x1F', '0X1f', '0x',
           '-0', '+.5', '.5', '5.', '.', '-', '+', '1.2.3', '3.14abc', ' -0.5e3xyz', '-.5e-3', 'e5', '1e+5',
           '1E5', '00012', '1_000', '0.0000001', '  Infinity  ', '- 1', '1 2', 'abc', 'NaN');

const fromText = [];
for (const s of texts) {
    const number = bits(Number(s));
    const float = bits(parseFloat(s));
    if (number === float) {
        fromText.push(`NF 0 ${number} ${escapeText(s)}`);
    } else {
        fromText.push(`N 0 ${number} ${escapeText(s)}`);
        fromText.push(`F 0 ${float} ${escapeText(s)}`);
    }
}
const intTexts = ['0x10', '0X10', '0x', '  -42  ', '+7', '12abc', 'z', 'Z', '10', '-0', '0b11', '  0x1F',
                  '1'.repeat(80), '1' + '0'.repeat(400), 'f'.repeat(300), '123456789012345678901234567890'];
for (let i = 0; i < 400; ++i) {
    const radix = 2 + nextInt(35);
    const count = 1 + nextInt(i < 200 ? 12 : 90);
    let s = '';
    for (let j = 0; j < count; ++j) s += '0123456789abcdefghijklmnopqrstuvwxyz'[nextInt(radix)];
    intTexts.push(`${radix}:${s}`);
}
for (const entry of intTexts) {
    const [radix, s] = entry.includes(':') ? entry.split(':') : [null, entry];
    const radices = radix ? [Number(radix)] : [0, 10, 16, 2, 36];
    for (const r of radices) fromText.push(`I ${r} ${bits(parseInt(s, r))} ${escapeText(s)}`);
    if (radix && parseInt(s, Number(radix)) >= 2 ** 53) {
        // Node approximates past 2^53 in most radices; BigInt gives the exact integer, and its
        // conversion to Number rounds once.
        let exact = 0n;
        for (const c of s) exact = exact * BigInt(radix) + BigInt(parseInt(c, 36));
        fromText.push(`X ${radix} ${bits(Number(exact))} ${escapeText(s)}`);
    }
}
fs.writeFileSync('from-text.txt', fromText.join('\n') + '\n');
