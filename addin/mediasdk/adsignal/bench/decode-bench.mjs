// The peer side of the cue decoding benchmark: decodes the Base64 cues of a file (one a line)
// with the npm scte35 package, once to warm the JIT and once timed, and writes the timed pass's
// nanoseconds and the counts of decoded and refused cues, in one line, to a second file.
import { readFileSync, writeFileSync } from 'node:fs';
globalThis.atob ??= (b64) => Buffer.from(b64, 'base64').toString('binary');
const { SCTE35 } = await import('./node_modules/scte35/build/lib/scte35.js');
// The package reports every cue it cannot read on the console; printing is not decoding.
for (const method of ['log', 'info', 'warn', 'error', 'debug']) console[method] = () => {};
const cues = readFileSync(process.argv[2], 'utf8').split('\n').filter((line) => line.length > 0);
const pass = () => {
    let decoded = 0;
    let refused = 0;
    for (const cue of cues) {
        try {
            if (SCTE35.parseFromB64(cue)) ++decoded;
        } catch {
            ++refused;
        }
    }
    return { decoded, refused };
};
pass();
const start = process.hrtime.bigint();
const counts = pass();
const ns = Number(process.hrtime.bigint() - start);
writeFileSync(process.argv[3], `${ns} ${counts.decoded} ${counts.refused}\n`);
