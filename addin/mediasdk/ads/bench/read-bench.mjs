// The peer side of the VAST reading benchmark: reads the documents listed in a file (one path a
// line) into memory, then parses each text with @xmldom/xmldom and reads its ads with
// @dailymotion/vast-client, once to warm the JIT and once timed, over and over to the count
// given, and writes the timed pass's nanoseconds and the ads read, in one line, to a second file.
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';

const require = createRequire(import.meta.url);
const { VASTParser } = require('@dailymotion/vast-client');
const { DOMParser } = require('@xmldom/xmldom');

const files = readFileSync(process.argv[2], 'utf8').split('\n').filter((line) => line.length > 0);
const texts = files.map((f) => readFileSync(f, 'utf8'));
const count = Number(process.argv[4]);
const pass = () => {
    let ads = 0;
    for (let i = 0; i < count; ++i) {
        const xml = new DOMParser({ errorHandler: () => {} }).parseFromString(texts[i % texts.length], 'text/xml');
        const parser = new VASTParser();
        parser.initParsingStatus({});
        ads += parser.parseVastXml(xml, { isRootVAST: true }).length;
    }
    return ads;
};
pass();
const start = process.hrtime.bigint();
const ads = pass();
const ns = Number(process.hrtime.bigint() - start);
writeFileSync(process.argv[3], `${ns} ${ads}\n`);
