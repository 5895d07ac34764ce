#!/bin/bash
# Loopback publish to nginx-rtmp: this library's publisher (bench_publish) against
# "ffmpeg -re -c copy -f flv" with the same FLV data, paced at the media's own rate, and both
# again as fast as they go. Both figures are of whole processes: start, reading the file
# (bench_publish maps it), connecting, publishing, sending. nginx's acknowledgement window, which it also announces as the
# peer bandwidth that our writer paces to, is set high so that pacing is lifted.
# Prints MB/s and CPU seconds per MB for each, and the ratios.
#
# The as-fast-as-possible pair runs `rounds` times, ffmpeg and ours alternately; the figures are
# the medians. PACED=0 leaves out the paced pair (it takes the media's length twice).
#
#   rtmp_sdk/RTMP/source/zmpcore/bench/publish_vs_ffmpeg.sh <build folder with rtmp_sdk/RTMP/source/zmpcore/bench/bench_publish> [seconds of media] [rounds]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-150}
rounds=${3:-5}
paced=${PACED:-1}
publisher="$build/rtmp_sdk/RTMP/source/zmpcore/bench/bench_publish"
[ -x "$publisher" ] || { echo "no $publisher (build the release preset)"; exit 1; }
for tool in /usr/sbin/nginx /usr/bin/ffmpeg; do [ -x "$tool" ] || { echo "missing $tool"; exit 1; }; done

work=$(mktemp -d)
trap 'kill "$nginx_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/logs"
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/logs/error.log;
pid $work/nginx.pid;
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
events { worker_connections 64; }
rtmp {
  access_log $work/logs/access.log;
  server {
    listen 127.0.0.1:$port;
    ack_window 2000000000;
    max_message 16M;
    application live { live on; }
  }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done

# H.264 and AAC, as meetings and recordings carry them, large enough (about 150 MB) that neither
# program's start-up decides the figures. MEDIA=<flv file> uses that file instead.
media=${MEDIA:-$work/media.flv}
if [ -z "${MEDIA:-}" ]; then
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -t "$seconds" -c:v libx264 -preset ultrafast -b:v 8M -c:a aac -b:a 128k -f flv "$media"
fi
megabytes=$(python3 -c "import os; print(os.path.getsize('$media')/1e6)")

# Runs a command; prints "<wall> <user+sys>" seconds.
measure() {
  local start end
  start=$(date +%s.%N)
  local t
  t=$( { /usr/bin/env bash -c 'TIMEFORMAT="%U %S"; time "$@" >/dev/null 2>&1' _ "$@"; } 2>&1 | tail -1)
  end=$(date +%s.%N)
  python3 -c "import sys; u,s=map(float,'$t'.split()); print(f'{$end-$start:.3f} {u+s:.3f}')"
}

report() {  # name wall cpu
  python3 -c "mb=$megabytes; w=$2; c=$3; print(f'$1: {mb:.1f} MB in {w:.2f} s: {mb/w:.2f} MB/s, cpu {c:.3f} s, {c/mb:.4f} cpu-s/MB')"
}

median() { python3 -c "import statistics,sys; print(statistics.median(map(float, sys.argv[1:])))" "$@"; }

if [ "$paced" = 1 ]; then
  read -r ffw ffc < <(measure ffmpeg -nostdin -loglevel error -re -i "$media" -c copy -f flv "rtmp://127.0.0.1:$port/live/ff")
  read -r qw qc < <(measure "$publisher" "$media" "rtmp://127.0.0.1:$port/live" quenth)
  echo "paced (like -re), whole processes:"
  report "  ffmpeg -re" "$ffw" "$ffc"
  report "  quenth    " "$qw" "$qc"
fi
# "quenth" sends its payloads from the mapped file; "quenth copy" copies each out of the mapping
# first, as ffmpeg copies each packet out of its read buffer.
ffws=(); ffcs=(); qws=(); qcs=(); cws=(); ccs=()
for round in $(seq "$rounds"); do
  read -r w c < <(measure ffmpeg -nostdin -loglevel error -i "$media" -c copy -f flv "rtmp://127.0.0.1:$port/live/ff$round")
  ffws+=("$w"); ffcs+=("$c")
  read -r w c < <(measure "$publisher" "$media" "rtmp://127.0.0.1:$port/live" "quenth$round" --max)
  qws+=("$w"); qcs+=("$c")
  read -r w c < <(measure "$publisher" "$media" "rtmp://127.0.0.1:$port/live" "quenthcopy$round" --max --copy)
  cws+=("$w"); ccs+=("$c")
done
ffmw=$(median "${ffws[@]}"); ffmc=$(median "${ffcs[@]}"); qmw=$(median "${qws[@]}"); qmc=$(median "${qcs[@]}")
cmw=$(median "${cws[@]}"); cmc=$(median "${ccs[@]}")
echo "as fast as possible, whole processes, medians of $rounds rounds:"
report "  ffmpeg     " "$ffmw" "$ffmc"
report "  quenth     " "$qmw" "$qmc"
report "  quenth copy" "$cmw" "$cmc"
[ "$paced" = 1 ] && python3 -c "print(f'paced: cpu per MB quenth/ffmpeg {$qc/$ffc:.2f}')"
python3 -c "print(f'as fast as possible: time quenth/ffmpeg {$qmw/$ffmw:.2f}, cpu per MB quenth/ffmpeg {$qmc/$ffmc:.2f}')"
python3 -c "print(f'  with copied payloads: time {$cmw/$ffmw:.2f}, cpu per MB {$cmc/$ffmc:.2f}')"
echo "(the publisher's own figures, without start-up and file reading:)"
"$publisher" "$media" "rtmp://127.0.0.1:$port/live" quenthlast --max
