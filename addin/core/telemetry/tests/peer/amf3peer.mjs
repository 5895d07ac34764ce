// The telemetry coder's AMF3 peers: npm's @astronautlabs/amf ("astro") and amf3-ts ("amf3-ts").
//   node amf3peer.mjs read          stdin "peer<TAB>name<TAB>hex" lines; prints "name<TAB>reading"
//   node amf3peer.mjs write         prints "name<TAB>hex<TAB>value" for the values below
//   node amf3peer.mjs time PEER N   writes N records after a warm-up; prints "ms records bytes"
// A reading and a value are the same canonical JSON text (see show); the C++ side renders what
// it decoded into that text.
import "reflect-metadata";
import astro from '@astronautlabs/amf';
import ts from 'amf3-ts';
import { readFileSync } from 'node:fs';

const V = astro.AMF3.Value;
const hex = (bytes) => Buffer.from(bytes).toString('hex');

// Kinds JSON lacks become one-member objects; arrays with named members split in two.
function show(v) {
    if (v === undefined) return {undefined: true};
    if (v === null || typeof v !== 'object') return v;
    if (v instanceof Date) return {date: v.getTime()};
    if (v instanceof Int32Array) return {int: [...v]};
    if (v instanceof Uint32Array) return {uint: [...v]};
    if (v instanceof Float64Array) return {double: [...v]};
    if (v instanceof ts.Stream) return {bytes: hex(v.data)};
    if (v instanceof Map) return {dict: [...v].map(([k, x]) => [show(k), show(x)])};
    if (Array.isArray(v)) {
        const named = Object.keys(v).filter((k) => !/^\d+$/.test(k));
        const dense = [...v].map(show);
        if (named.length === 0) return dense;
        return {array: dense, assoc: Object.fromEntries(named.map((k) => [k, show(v[k])]))};
    }
    return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, show(x)]));
}
const text = (v) => JSON.stringify(show(v));

function read(peer, bytes) {
    if (peer === 'astro') return V.deserialize(bytes).value;
    const parsed = ts.AMF3.parse(bytes);
    return Array.isArray(parsed) && parsed.length === 2 && typeof parsed[0] === 'number' ? parsed[1] : parsed;
}

function stream(bytes) {
    const s = new ts.Stream();
    for (const b of bytes) s.writeByte(b > 127 ? b - 256 : b);
    return s;
}

// What each package writes right (see README.md for what each gets wrong).
const shared = {id: 1};
const values = [
    ['ts', 'int-zero', 0],
    ['ts', 'int-largest', 268435455],
    ['ts', 'int-smallest', -268435456],
    ['ts', 'int-minus-one', -1],
    ['ts', 'int-past-range', 268435456],
    ['ts', 'double-half', 0.5],
    ['ts', 'double-large', 1e300],
    ['ts', 'true', true],
    ['ts', 'false', false],
    ['ts', 'null', null],
    ['ts', 'undefined', undefined],
    ['ts', 'string-empty', ''],
    ['ts', 'string-utf8', '\u00e9\u4e2d\ud83d\ude00 "q" \\'],
    ['ts', 'array-dense', [1, 'two', 2.5, null]],
    ['ts', 'array-named', Object.assign([7], {k: 'v', l: true})],
    ['ts', 'object-dynamic', {a: 1, b: 'x', c: {d: [true]}}],
    ['ts', 'object-shared', {r1: shared, r2: shared}],
    ['ts', 'string-repeated', ['same', 'same', {same: 'same'}]],
    ['ts', 'date', new Date(1500000000000)],
    ['ts', 'bytes', stream([0, 1, 255, 128])],
    ['ts', 'vector-int', new Int32Array([0, 5, 2147483647])],
    ['ts', 'vector-uint', new Uint32Array([4294967295, 0])],
    ['ts', 'vector-double', new Float64Array([0.5, -2, 1e-300])],
    ['astro', 'object-sealed', {name: '.tlm.version', value: '3,2'}],
    ['astro', 'object-sealed-nested', {outer: {inner: 'y'}}],
];

function write(peer, v) {
    return peer === 'astro' ? V.object(v).serialize() : ts.AMF3.stringify(v);
}

const mode = process.argv[2];
if (mode === 'read') {
    const out = [];
    for (const line of readFileSync(0, 'utf8').split('\n')) {
        if (line === '') continue;
        const [peer, name, bytes] = line.split('\t');
        let reading;
        try {
            reading = text(read(peer, Buffer.from(bytes, 'hex')));
        } catch (e) {
            reading = 'refused: ' + String(e.message).split('\n')[0];
        }
        out.push(name + '\t' + reading);
    }
    console.log(out.join('\n'));
} else if (mode === 'write') {
    for (const [peer, name, v] of values) console.log([name, hex(write(peer, v)), text(v)].join('\t'));
} else if (mode === 'time') {
    // The records the session writes most, as each package writes an object of two members.
    const peer = process.argv[3];
    const count = Number(process.argv[4]);
    const names = ['.mem.total', '.player.cpu', '.rend.update.surface'];
    const record = (i) => ({name: names[i % 3], value: i % 3 === 0 ? i : i % 3 === 1 ? 0.25 : 'surface'});
    let bytes = 0;
    for (let i = 0; i < 10000; ++i) bytes += write(peer, record(i)).length;
    bytes = 0;
    const start = process.hrtime.bigint();
    for (let i = 0; i < count; ++i) bytes += write(peer, record(i)).length;
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    console.log(ms, count, bytes);
} else {
    console.error('usage: node amf3peer.mjs read | write | time PEER COUNT');
    process.exit(2);
}
