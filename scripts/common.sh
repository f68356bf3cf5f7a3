# Shared by scripts/run, scripts/test and scripts/bench (sourced, not run).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QUENBROOK_WINEPREFIX=${QUENBROOK_WINEPREFIX:-$root/build/wineprefix}

# Configures (once) and builds one preset.
build_preset() {
  local preset=$1
  [[ -f $root/build/$preset/CMakeCache.txt ]] || cmake --preset "$preset" -S "$root" >/dev/null
  cmake --build "$root/build/$preset" -- -j"$(nproc)"
}

# Makes sure there is an X display: the user's, or a virtual one that is
# stopped when the script ends. Sets QUENBROOK_VIRTUAL_DISPLAY=1 for the latter.
ensure_display() {
  QUENBROOK_VIRTUAL_DISPLAY=0
  if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then return; fi
  local n=90
  while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  QUENBROOK_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  QUENBROOK_VIRTUAL_DISPLAY=1
}

# One wineserver for the whole run, so that programs start fast. Its
# services (winedevice, plugplay, ...) are started here, with no output
# attached: started by the first test instead, they would keep CTest's
# output pipe open, and CTest would wait for them until its timeout.
start_wineserver() {
  WINEPREFIX=$QUENBROOK_WINEPREFIX wineserver -p >/dev/null 2>&1 || true
  "$root/scripts/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

cleanup() {
  WINEPREFIX=$QUENBROOK_WINEPREFIX wineserver -k >/dev/null 2>&1 || true
  [[ -n ${QUENBROOK_XVFB_PID:-} ]] && kill "$QUENBROOK_XVFB_PID" 2>/dev/null || true
}
