// Prints what mpd-parser makes of an MPD: per track (the main playlist first, then each audio
// playlist) its segments' resolved URI, byte range, initialization and times, as one JSON line.
import { readFileSync } from 'node:fs';
import mpd from 'mpd-parser';

const [file, uri] = process.argv.slice(2);
const parsed = mpd.parse(readFileSync(file, 'utf8'), { manifestUri: uri });
const range = (r) => (r ? { offset: r.offset, length: r.length } : null);
const track = (playlist) =>
  playlist.segments.map((s) => ({
    uri: s.resolvedUri,
    range: range(s.byterange),
    init: s.map ? s.map.resolvedUri : null,
    initRange: s.map ? range(s.map.byterange) : null,
    start: s.presentationTime,
    duration: s.duration,
  }));
const tracks = parsed.playlists.map(track);
for (const group of Object.values(parsed.mediaGroups.AUDIO))
  for (const rendition of Object.values(group)) for (const p of rendition.playlists) tracks.push(track(p));
console.log(JSON.stringify(tracks));
