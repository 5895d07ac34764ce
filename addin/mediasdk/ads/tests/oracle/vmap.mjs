// Reads each VMAP file named on standard input (one path a line) with npm vmap and writes one
// JSON line a file: the document's breaks as that package reads them, with the ids of the ads
// of an embedded VAST document.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const require = createRequire(import.meta.url);
const VMAP = require('vmap');
const { DOMParser } = require('@xmldom/xmldom');

const text = (v) => (v === null || v === undefined ? null : String(v).trim());

function embeddedAdIds(vast) {
    const ids = [];
    if (!vast) return ids;
    for (let n = vast.firstChild; n; n = n.nextSibling) if (n.nodeName === 'Ad') ids.push(n.getAttribute('id'));
    return ids;
}

function adBreak(b) {
    const source = b.adSource;
    return {
        timeOffset: text(b.timeOffset),
        breakType: text(b.breakType),
        breakId: text(b.breakId),
        repeatAfter: text(b.repeatAfter),
        tracking: (b.trackingEvents || []).map((t) => ({ event: text(t.event), uri: text(t.uri) })),
        source: source
            ? {
                  id: text(source.id),
                  allowMultipleAds: text(source.allowMultipleAds),
                  followRedirects: text(source.followRedirects),
                  adTagURI: source.adTagURI ? text(source.adTagURI.uri) : null,
                  vastAds: embeddedAdIds(source.vastAdData),
              }
            : null,
    };
}

const lines = createInterface({ input: process.stdin });
for await (const file of lines) {
    if (!file) continue;
    const xml = new DOMParser({ errorHandler: () => {} }).parseFromString(readFileSync(file, 'utf8'), 'text/xml');
    process.stdout.write(JSON.stringify({ file, breaks: new VMAP(xml).adBreaks.map(adBreak) }) + '\n');
}
