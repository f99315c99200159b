# Sourced by ./run, ./test and the tools: a private X display and a Wine prefix.
# Functions only; nothing runs on sourcing.

# Starts a private Xvfb (one 1920x1080 screen unless OSTREL_XVFB_SCREENS says
# otherwise) and exports DISPLAY. The server ends with the calling shell.
ostrel_start_xvfb() {
  command -v Xvfb >/dev/null || { echo "Xvfb missing (tools/setup installs it)" >&2; return 1; }
  local fdfile; fdfile=$(mktemp)
  local screens=${OSTREL_XVFB_SCREENS:-"-screen 0 1920x1080x24"}
  # shellcheck disable=SC2086
  Xvfb -displayfd 3 $screens -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  OSTREL_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || { echo "Xvfb did not start" >&2; rm -f "$fdfile"; return 1; }
  export DISPLAY=":$(head -n 1 "$fdfile" | tr -d '[:space:]')"
  rm -f "$fdfile"
  export OSTREL_XVFB_PID
}

ostrel_stop_xvfb() {
  [ -n "${OSTREL_XVFB_PID:-}" ] && kill "$OSTREL_XVFB_PID" 2>/dev/null
  OSTREL_XVFB_PID=
}

# Uses (and creates when new) the Wine prefix in $1.
ostrel_use_prefix() {
  export WINEPREFIX="$1"
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || { echo "wineboot failed for $WINEPREFIX" >&2; return 1; }
    # The program targets Windows 10 2004 and later; a new prefix reports
    # Windows 7, and Wine's own "win10" an older build. Wine takes the version
    # from these values when no version is forced.
    local k='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
    wine reg add "$k" /v CurrentVersion /t REG_SZ /d 10.0 /f >/dev/null 2>&1
    wine reg add "$k" /v CurrentBuild /t REG_SZ /d 19045 /f >/dev/null 2>&1
    wine reg add "$k" /v CurrentBuildNumber /t REG_SZ /d 19045 /f >/dev/null 2>&1
    # A crashed program reports on standard error and ends; Wine's crash dialog
    # would wait for a click that no test gives.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver -w
  fi
  ostrel_prefix_fonts
}

# A fresh prefix has an empty Fonts folder, so the panel would fall back to the
# library's built-in font, which has no accents or Cyrillic. Liberation Sans has
# Arial's metrics; the panel looks for it under Arial's file name. Symbola's
# pictographs (the About tab's globe, telephone and envelope) stand in for the
# emoji font the panel merges in.
ostrel_prefix_fonts() {
  local src=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
  local symbols=/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
  local dir="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$dir"
  if [ ! -f "$dir/arial.ttf" ]; then
    if [ -f "$src" ]; then cp "$src" "$dir/arial.ttf"
    else echo "fonts-liberation missing (tools/setup installs it): the panel uses its built-in font" >&2; fi
  fi
  if [ ! -f "$dir/seguiemj.ttf" ]; then
    if [ -f "$symbols" ]; then cp "$symbols" "$dir/seguiemj.ttf"
    else echo "fonts-symbola missing (tools/setup installs it): the panel shows no pictographs" >&2; fi
  fi
  return 0
}

ostrel_end_prefix() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  true
}

# Two side-by-side 1920x1080 monitors for Wine: one wide Xvfb screen split into
# two RandR monitors, which Wine reads through Xinerama once its X11 driver is
# told not to use XRandR. Call after ostrel_start_xvfb (with
# OSTREL_XVFB_SCREENS="-screen 0 3840x1080x24") and ostrel_use_prefix.
ostrel_two_monitors() {
  xrandr --setmonitor L 1920/508x1080/286+0+0 screen >/dev/null 2>&1 &&
  xrandr --setmonitor R 1920/508x1080/286+1920+0 none >/dev/null 2>&1 || { echo "xrandr --setmonitor failed" >&2; return 1; }
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
}
