// Reads each VAST file named on standard input (one path a line) with @dailymotion/vast-client
// and writes one JSON line a file: the ads as that package reads them, in the field names the
// test compares. Wrappers are not followed.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const require = createRequire(import.meta.url);
const { VASTParser } = require('@dailymotion/vast-client');
const { DOMParser } = require('@xmldom/xmldom');

const text = (v) => (v === null || v === undefined ? '' : String(v).trim());
const url = (t) => (t && typeof t === 'object' ? text(t.url) : text(t));
const int = (v) => {
    const n = parseInt(v, 10);
    return Number.isNaN(n) ? 0 : n;
};

function events(trackingEvents) {
    const out = [];
    for (const [key, urls] of Object.entries(trackingEvents || {})) {
        const dash = key.indexOf('-');
        const name = dash < 0 ? key : key.slice(0, dash);
        const offset = dash < 0 ? '' : key.slice(dash + 1);
        for (const u of urls) out.push({ name, offset, url: url(u) });
    }
    return out;
}

function linear(c) {
    return {
        id: text(c.id),
        adId: text(c.adId),
        sequence: c.sequence === null ? null : int(c.sequence),
        duration: c.duration,
        adParameters: c.adParameters && typeof c.adParameters === 'object' ? text(c.adParameters.value) : text(c.adParameters),
        clickThrough: url(c.videoClickThroughURLTemplate),
        clickTracking: (c.videoClickTrackingURLTemplates || []).map(url),
        customClick: (c.videoCustomClickURLTemplates || []).map(url),
        mediaFiles: (c.mediaFiles || []).map((m) => ({
            url: text(m.fileURL),
            id: text(m.id),
            delivery: text(m.deliveryType),
            type: text(m.mimeType),
            apiFramework: text(m.apiFramework),
            bitrate: int(m.bitrate),
            width: int(m.width),
            height: int(m.height),
        })),
        events: events(c.trackingEvents),
    };
}

function companion(v) {
    const resources = [];
    for (const r of v.staticResources || []) resources.push({ kind: 'static', text: url(r) });
    for (const r of v.iframeResources || []) resources.push({ kind: 'iframe', text: url(r) });
    for (const r of v.htmlResources || []) resources.push({ kind: 'html', text: url(r) });
    return {
        id: text(v.id),
        width: int(v.width),
        height: int(v.height),
        expandedWidth: int(v.expandedWidth),
        expandedHeight: int(v.expandedHeight),
        apiFramework: text(v.apiFramework),
        resources,
        clickThrough: url(v.companionClickThroughURLTemplate),
        clickTracking: (v.companionClickTrackingURLTemplates || []).map(url),
        events: events(v.trackingEvents),
    };
}

function ad(a) {
    const linears = a.creatives.filter((c) => c.type === 'linear').map(linear);
    const companions = [];
    for (const c of a.creatives.filter((c) => c.type === 'companion')) for (const v of c.variations) companions.push(companion(v));
    return {
        id: text(a.id),
        sequence: a.sequence === null ? null : int(a.sequence),
        wrapper: a.nextWrapperURL !== undefined && a.nextWrapperURL !== null,
        adTagUri: text(a.nextWrapperURL),
        adSystem: a.system && typeof a.system === 'object' ? text(a.system.value) : text(a.system),
        adTitle: text(a.title),
        description: text(a.description),
        survey: a.survey && typeof a.survey === 'object' ? text(a.survey.value) : text(a.survey),
        errors: (a.errorURLTemplates || []).map(url),
        impressions: (a.impressionURLTemplates || []).map(url).filter((u) => u !== ''),
        linear: linears.length ? linears[linears.length - 1] : null,
        companions,
    };
}

const lines = createInterface({ input: process.stdin });
for await (const file of lines) {
    if (!file) continue;
    const xml = new DOMParser({ errorHandler: () => {} }).parseFromString(readFileSync(file, 'utf8'), 'text/xml');
    const parser = new VASTParser();
    parser.initParsingStatus({});
    let ads = [];
    let error = '';
    try {
        ads = parser.parseVastXml(xml, { isRootVAST: true }).map(ad);
    } catch (e) {
        error = String(e && e.message);
    }
    process.stdout.write(JSON.stringify({ file, error, ads }) + '\n');
}
