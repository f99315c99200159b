#!/usr/bin/env bash
# The camera and stream test's media: small clips made with ffmpeg and a
# python http.server on 127.0.0.1 serving them (bounded by `timeout`).
#   media_clips.sh start DIR   makes the clips, starts the server, writes DIR/port
#   media_clips.sh stop DIR    ends the server
set -euo pipefail
cmd=$1
dir=$2
case "$cmd" in
  start)
    rm -rf "$dir"
    mkdir -p "$dir"
    command -v ffmpeg >/dev/null || { echo "ffmpeg missing (tools/setup installs it)" >&2; exit 1; }
    ff=(ffmpeg -hide_banner -loglevel error -y)
    # Solid colour, MJPEG in AVI, 2 s at 10 frames a second.
    "${ff[@]}" -f lavfi -i "color=c=0x1EA0DC:s=320x240:r=10" -t 2 -c:v mjpeg -q:v 2 -pix_fmt yuvj420p "$dir/solid.avi"
    # Top half one colour, bottom half another (catches rows read upside down), H.264 in MP4.
    "${ff[@]}" -f lavfi -i "color=c=0xC83214:s=320x120:r=10" -f lavfi -i "color=c=0x1E50DC:s=320x120:r=10" \
      -filter_complex "[0][1]vstack" -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$dir/halves.mp4"
    # Two colours taking turns every half second for 8 s, for tests that
    # watch an output go on presenting.
    "${ff[@]}" -f lavfi -i "color=c=0xC83214:s=160x120:r=10:d=0.5" -f lavfi -i "color=c=0x1E50DC:s=160x120:r=10:d=0.5" \
      -filter_complex "[0][1]concat=n=2:v=1,loop=loop=7:size=10" -c:v mjpeg -q:v 2 -pix_fmt yuvj420p "$dir/blink.avi"
    # A second's clip, for the reopen after its end.
    "${ff[@]}" -f lavfi -i "color=c=0x50C878:s=160x120:r=10" -t 1 -c:v mjpeg -q:v 2 -pix_fmt yuvj420p "$dir/short.avi"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
    # Detached from ctest's pipes, so that ctest does not wait for it.
    setsid timeout 600 python3 -m http.server --bind 127.0.0.1 --directory "$dir" "$port" \
      >"$dir/server.log" 2>&1 </dev/null &
    echo $! >"$dir/server.pid"
    for _ in $(seq 50); do
      if python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/solid.avi', timeout=1)" 2>/dev/null; then
        echo "$port" >"$dir/port"
        exit 0
      fi
      sleep 0.1
    done
    echo "http.server did not answer on 127.0.0.1:$port" >&2
    exit 1
    ;;
  stop)
    if [ -f "$dir/server.pid" ]; then
      kill "$(cat "$dir/server.pid")" 2>/dev/null || true
      rm -f "$dir/server.pid" "$dir/port"
    fi
    ;;
esac
