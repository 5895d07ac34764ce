#!/bin/sh
# Makes the ID3 tags of the ID3 peer test: ffmpeg writes an MP3 with the tag, the tag's bytes are
# cut out (10-byte header plus its sync-safe size). WXXX comes from mutagen, which ffmpeg lacks.
set -e
cut_tag() {
    size=$(od -An -tu1 -j6 -N4 "$1" | awk '{print $1*2097152 + $2*16384 + $3*128 + $4}')
    head -c $((size + 10)) "$1" > "$2"
}
for v in 3 4; do
    ffmpeg -loglevel error -y -f lavfi -i anullsrc=r=44100:cl=mono -t 0.05 -c:a libmp3lame -id3v2_version $v \
        -metadata title="Plain title" -metadata artist="Grüße aus Köln" -metadata album="東京" \
        -metadata comment_key="custom value" -metadata "Quenth Note"="ab" /tmp/id3_$v.mp3
    cut_tag /tmp/id3_$v.mp3 ffmpeg_v2$v.id3
done
/usr/bin/python3 - <<'PY'
from mutagen.id3 import ID3, WXXX, TXXX, TIT2
t = ID3()
t.add(WXXX(encoding=0, desc="home", url="https://example.test/a"))
t.add(TXXX(encoding=3, desc="mood", text=["héllo"]))
t.add(TIT2(encoding=0, text=["latin"]))
t.save("mutagen_v23.id3", v2_version=3, padding=lambda info: 64)
PY
