// Reads Base64 cues, one a line, on standard input and writes each decoded section as one line
// of JSON (or {"error": ...}) on standard output.
import { createInterface } from 'node:readline';
globalThis.atob ??= (b64) => Buffer.from(b64, 'base64').toString('binary');
const { SCTE35 } = await import('./node_modules/scte35/build/lib/scte35.js');
const bigints = (key, value) => (typeof value === 'bigint' ? Number(value) : value);
for await (const line of createInterface({ input: process.stdin })) {
    if (!line) continue;
    try {
        process.stdout.write(JSON.stringify(SCTE35.parseFromB64(line), bigints) + '\n');
    } catch (e) {
        process.stdout.write(JSON.stringify({ error: String(e) }) + '\n');
    }
}
