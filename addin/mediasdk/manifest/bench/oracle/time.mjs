// Prints the mean milliseconds one of the two packages takes to parse a playlist file into its
// playlist object, over the given number of parses after one warm-up parse.
//   node time.mjs m3u8-parser|hls-parser <file> <count>
import { readFileSync } from 'node:fs';
import { Parser } from 'm3u8-parser';
import HLS from 'hls-parser';

const [which, file, count] = process.argv.slice(2);
const text = readFileSync(file, 'utf8');
const parsers = {
    'm3u8-parser': () => {
        const parser = new Parser();
        parser.push(text);
        parser.end();
        return parser.manifest;
    },
    'hls-parser': () => HLS.parse(text),
};
const parse = parsers[which];
if (parse === undefined) {
    console.error(`unknown parser ${which}`);
    process.exit(2);
}
const warm = parse();
// A parser that read nothing would time well; a playlist with neither segments nor variants is a failure.
const items = (warm.segments ?? []).length + (warm.playlists ?? warm.variants ?? []).length;
if (items === 0) {
    console.error(`${which} read no segments or variants`);
    process.exit(1);
}
const n = Number(count);
const start = process.hrtime.bigint();
for (let i = 0; i < n; ++i) parse();
console.log(Number(process.hrtime.bigint() - start) / 1e6 / n, items);
