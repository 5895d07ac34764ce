// Prints mpd-parser's mean time in milliseconds to parse an MPD file, over the given number of
// parses after one warm-up.
import { readFileSync } from 'node:fs';
import mpd from 'mpd-parser';

const [file, uri, count] = process.argv.slice(2);
const text = readFileSync(file, 'utf8');
mpd.parse(text, { manifestUri: uri });
const n = Number(count);
const start = process.hrtime.bigint();
for (let i = 0; i < n; ++i) mpd.parse(text, { manifestUri: uri });
console.log(Number(process.hrtime.bigint() - start) / 1e6 / n);
