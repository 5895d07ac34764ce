// Writes the AMF fixtures of this folder with an independent AMF library from the npm
// registry. Run once in a scratch folder, never from the build:
//   npm install amf3-ts@1.1.0 amf0-ts@1.3.9 && node generate.js <this folder>
const fs = require('fs');
const path = require('path');
const { AMF3, Stream } = require('amf3-ts');
const { AMF0 } = require('amf0-ts');

const out = process.argv[2] || '.';
const write = (name, bytes) => fs.writeFileSync(path.join(out, name), Buffer.from(bytes));

const inner = { x: 1 };
const when = new Date(1000);
let deep = { leaf: 'end' };
for (let i = 0; i < 10; i++) deep = { down: deep };

// AMF3 values, as one value behind the AMF0 switch marker carries them.
write('connect.amf3', AMF3.stringify({
  app: 'live', zorvelVer: 'LNX 5,1,0,0', tcUrl: 'rtmp://127.0.0.1/live', fpad: false,
  capabilities: 239, audioCodecs: 3575, videoCodecs: 252, videoFunction: 1, objectEncoding: 3,
}));
write('shared-reference.amf3', AMF3.stringify({ a: inner, b: inner }));
write('dense-array.amf3', AMF3.stringify([1, 'two', 3.5, null, true]));
write('mixed-array.amf3', AMF3.stringify(Object.assign([], [1, 2], { Key: 'Value' })));
write('numbers.amf3', AMF3.stringify([-1, 268435455, 268435456, -268435457, 2.5, 0]));
write('strings.amf3', AMF3.stringify(['héllo wörld ✓', 'repeat', 'repeat', '']));
write('dates.amf3', AMF3.stringify({ p: when, q: when }));
write('anonymous-objects.amf3', AMF3.stringify([{ k: 1 }, { k: 2 }, {}]));
write('empty-containers.amf3', AMF3.stringify({ o: {}, a: [], s: '' }));
write('deep.amf3', AMF3.stringify(deep));
write('dictionary.amf3', AMF3.stringify(new Map([[1, 'a']])));
const stream = new Stream();
stream.writeUTF('bytes');
write('byte-array.amf3', AMF3.stringify(stream));

// AMF0 values.
write('object.amf0', AMF0.stringify({ list: [1, 2], s: 'x', b: true, n: null, u: undefined }));
write('shared-reference.amf0', AMF0.stringify({ a: inner, b: inner }));
write('dates.amf0', AMF0.stringify({ p: when, q: when }));
write('long-string.amf0', AMF0.stringify('a'.repeat(70000)));
