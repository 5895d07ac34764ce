#!/usr/bin/python3
# Writes the ID3 tags the reader's tests read, and what mutagen reads back from each (*.expected:
# "size N", then one "ID<TAB>description<TAB>value" line per frame, sorted).
# Plain tags come from mid3v2; compressed and unsynchronised frames, which mid3v2 never writes,
# are put together here by the tag layout.
import os, struct, subprocess, sys, zlib
from mutagen.id3 import ID3

here = os.path.dirname(os.path.abspath(__file__))

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def unsync(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)

def mid3v2(name, args):
    path = os.path.join(here, name)
    open(path, 'wb').close()
    subprocess.run(['mid3v2'] + args + [path], check=True)

def handmade(name, data):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)

def expected(name):
    tags = ID3(os.path.join(here, name), translate=False)
    lines = []
    # Version 2 frames are measured only.
    for frame in (tags.values() if tags.version[1] >= 3 else []):
        fid = frame.FrameID
        if fid.startswith('T') or fid == 'COMM':
            desc = getattr(frame, 'desc', '') if (fid == 'COMM' or fid == 'TXXX') else ''
            lines.append('%s\t%s\t%s' % (fid, desc, str(frame.text[0]) if frame.text else ''))
        elif fid.startswith('W'):
            desc = getattr(frame, 'desc', '') if fid == 'WXXX' else ''
            lines.append('%s\t%s\t%s' % (fid, desc, frame.url))
    with open(os.path.join(here, name + '.expected'), 'w', encoding='utf-8') as f:
        f.write('size %d\n' % tags.size)
        for line in sorted(lines):
            f.write(line + '\n')

common = ['-a', 'Zoë Ünder', '-t', 'Straße \U0001F3B5 ♪', '-A', 'Ålbum', '-y', '2021', '-T', '3/12',
          '--TXXX', 'mood:calm', '-c', 'note:a comment:eng', '--WOAR', 'http://example.org/a',
          '--WXXX', 'home:http://example.org/h']
# mid3v2 writes version 4; mutagen saves the same frames as version 3 (text in UTF-16).
mid3v2('v24.id3', common)
mid3v2('v23.id3', common)
tags = ID3(os.path.join(here, 'v23.id3'))
tags.save(os.path.join(here, 'v23.id3'), v2_version=3, padding=lambda info: 0)

# Version 3, the whole tag unsynchronised, a compressed title among plain frames.
def v3frame(fid, body, flags=0, inflated=None):
    extra = struct.pack('>I', inflated) if inflated is not None else b''
    return fid.encode() + struct.pack('>IH', len(extra) + len(body), flags) + extra + body
title = b'\x00Compressed \xff\xe0 title'
frames = (v3frame('TPE1', b'\x01\xff\xfeA\x00\xff\x00') +
          v3frame('TIT2', zlib.compress(title), 0x0080, len(title)) +
          v3frame('TALB', b'\x00\xff\xfe album'))
handmade('v23-unsync-compressed.id3', b'ID3\x03\x00\x80' + syncsafe(len(unsync(frames))) + unsync(frames))

# Version 4, frames unsynchronised on their own, one compressed with a data length indicator.
def v4frame(fid, body, flags=0, length=None):
    prefix = syncsafe(length) if length is not None else b''
    if flags & 0x02:
        body = unsync(body)
    payload = prefix + body
    return fid.encode() + syncsafe(len(payload)) + struct.pack('>H', flags) + payload
album = '\u00ff\u00e0 Ålbum'.encode('utf-8')
frames = (v4frame('TPE1', b'\x03\xc3\xbf\xc3\xa0 artist', 0x0002) +
          v4frame('TALB', zlib.compress(b'\x03' + album), 0x0008 | 0x0001, len(album) + 1) +
          v4frame('TIT2', b'\x02\xd8\x3c\xdf\xb5\x00\x20\x00\x21', 0) + b'\x00' * 16)
handmade('v24-unsync-compressed.id3', b'ID3\x04\x00\x00' + syncsafe(len(frames)) + frames)

# Version 2: measured, no frames read.
frames = b'TT2' + b'\x00\x00\x06' + b'\x00short'
handmade('v22.id3', b'ID3\x02\x00\x00' + syncsafe(len(frames)) + frames)

for name in ['v24.id3', 'v23.id3', 'v23-unsync-compressed.id3', 'v24-unsync-compressed.id3', 'v22.id3']:
    expected(name)
