#!/usr/bin/env bash
# End to end with real keyboard input from the X server: the program projects
# monitor 0 on monitor 1; Ctrl+Alt+P, pressed while another program (Notepad)
# has the focus, takes the output off the projector and saves both channels
# inactive. Needs the Wine prefix and the X display of tools/with-wine
# --two-monitors, xdotool and ImageMagick.
#   emergency_hotkey_e2e.sh EXE_FOLDER RESULTS_FOLDER
set -uo pipefail
exe_dir=$1
results=$2
name=smoke_emergency_hotkey
mkdir -p "$results"
work=$(mktemp -d /tmp/ostrel-e2e.XXXXXX)
prog_pid=""
pad_pid=""
failures=0
message=""

finish() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
  [ -n "$pad_pid" ] && kill "$pad_pid" 2>/dev/null
  wait 2>/dev/null
  local status=PASS
  [ "$failures" -eq 0 ] || status=FAIL
  echo "$status: $name ${message}"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="1" failures="%d" disabled="0" errors="0" name="%s">\n</testsuites>\n' \
    "$failures" "$name" > "$results/$name.xml"
  rm -rf "$work"
  exit "$failures"
}
fail() { failures=1; message="$*"; finish; }

command -v xdotool >/dev/null || { echo "SKIP: xdotool missing (tools/setup installs it)"; rm -rf "$work"; exit 77; }
[ -n "${DISPLAY:-}" ] && [ -n "${WINEPREFIX:-}" ] || { echo "SKIP: run under tools/with-wine"; rm -rf "$work"; exit 77; }

# Monitor 1 (the right half of the 3840 x 1080 screen): the brightest channel value.
monitor1_max() {
  import -window root "$work/shot.png" 2>/dev/null || { echo -1; return; }
  convert "$work/shot.png" -crop 1920x1080+1920+0 +repage -format '%[fx:int(255*maxima)]' info: 2>/dev/null || echo -1
}
wait_for() { # seconds, command...
  local n=$(( $1 * 5 )); shift
  local i
  for i in $(seq 1 "$n"); do "$@" && return 0; sleep 0.2; done
  return 1
}

screen_width=$(xdpyinfo 2>/dev/null | sed -n 's/.*dimensions: *\([0-9]*\)x.*/\1/p')
if [ "${screen_width:-0}" -lt 3840 ]; then
  # A run that was set up with two monitors and lost one fails, as the other tests do.
  [ -n "${OSTREL_REQUIRE_TWO_MONITORS:-}" ] && fail "needs two monitors, the screen is ${screen_width:-unknown} pixels wide"
  echo "SKIP: needs two monitors (tools/with-wine --two-monitors)"; rm -rf "$work"; exit 77
fi

appdata=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming 2>/dev/null | grep -v /Public/ | head -n 1)
[ -n "$appdata" ] || fail "no application-data folder in the prefix"
config="$appdata/OstrelDareda/config.json"
log="$appdata/OstrelDareda/debug.log"
mkdir -p "$appdata/OstrelDareda"
rm -f "$log"
echo '{"channels": [{"captureMonitor": 0, "outputMonitor": 1}]}' > "$config"

(cd "$exe_dir" && exec wine OstrelDareda.exe) >/dev/null 2>&1 &
prog_pid=$!
wait_for 30 grep -q "Projection target adicionado" "$log" 2>/dev/null || fail "the program did not start"

# Another program in front, with the keyboard focus; its white page is what
# monitor 0 shows and the output projects.
wine notepad >/dev/null 2>&1 &
pad_pid=$!
pad=""
find_pad() { pad=$(xdotool search --name Notepad 2>/dev/null | head -n 1); [ -n "$pad" ]; }
wait_for 30 find_pad || fail "Notepad did not open"
xdotool windowfocus --sync "$pad" 2>/dev/null
projecting() { [ "$(monitor1_max)" -gt 200 ]; }
wait_for 60 projecting || fail "monitor 1 never showed the projection"
cp "$work/shot.png" "$results/${name}_before.png"

xdotool windowfocus --sync "$pad" 2>/dev/null
xdotool key ctrl+alt+p
saved_off() { grep -q '"active": false' "$config" && ! grep -q '"active": true' "$config"; }
wait_for 10 saved_off || fail "the settings file does not hold the channel inactive"
dark() { [ "$(monitor1_max)" -eq 0 ]; }
wait_for 10 dark || fail "monitor 1 still shows a picture"
cp "$work/shot.png" "$results/${name}_after.png"
grep -q '\[WARN\] EMERGENCIA: captura/saida/blending DESATIVADOS (Ctrl+Alt+P)' "$log" || fail "no EMERGENCIA line in the log"
grep -q '"blendGroupEnabled": false' "$config" || fail "the blend group is not saved off"
finish
