// The AMF3 fixtures of Amf3ObjectTest, made by npm's @astronautlabs/amf (pinned in package.json).
//   node make-fixtures.mjs values          > npm-values.tsv
//       name, the value as JSON text, and the peer's bytes for it (hex)
//   node make-fixtures.mjs read ours.tsv   > npm-reads-ours.tsv
//       name, and the peer's reading of our writer's bytes (ours.tsv: name, hex) as JSON text
// The values are the ones the peer can write: it fails on arrays, and writes every number as a
// double unless asked for an integer, so the integer rows ask for one.
import "reflect-metadata";
import amf from '@astronautlabs/amf';

const V = amf.AMF3.Value;
const hex = (bytes) => Buffer.from(bytes).toString('hex');
const rows = [
    ['int-small', 5, () => V.int(5)],
    ['int-largest', 268435455, () => V.int(268435455)],
    ['double-half', 0.5, () => V.double(0.5)],
    ['double-integral', 1, () => V.any(1)],
    ['double-large', 268435456, () => V.any(268435456)],
    ['true', true, () => V.boolean(true)],
    ['null', null, () => V.null],
    ['string', 'ab', () => V.any('ab')],
    ['string-empty', '', () => V.any('')],
    ['string-utf8', '\u00e9\u4e2d\ud83d\ude00', () => V.any('\u00e9\u4e2d\ud83d\ude00')],
    ['object-one-member', {a: 1}, () => V.object({a: 1})],
    ['object-members', {a: 1, b: 'x', c: true}, () => V.object({a: 1, b: 'x', c: true})],
    ['object-nested', {outer: {inner: 'y'}}, () => V.object({outer: {inner: 'y'}})],
];

if (process.argv[2] === 'values') {
    for (const [name, value, make] of rows) {
        let bytes;
        try {
            bytes = hex(make().serialize());
        } catch (e) {
            continue;  // a value the peer cannot write
        }
        console.log([name, JSON.stringify(value), bytes].join('\t'));
    }
} else if (process.argv[2] === 'read') {
    const fs = await import('node:fs');
    for (const line of fs.readFileSync(process.argv[3], 'utf8').split('\n')) {
        if (line === '') continue;
        const [name, bytes] = line.split('\t');
        let reading;
        try {
            reading = JSON.stringify(V.deserialize(Buffer.from(bytes, 'hex')).value);
        } catch (e) {
            reading = 'refused: ' + e.message.split('\n')[0];
        }
        console.log([name, reading].join('\t'));
    }
} else {
    console.error('usage: node make-fixtures.mjs values | read ours.tsv');
    process.exit(2);
}
