# Shared by every script in this folder (sourced, not run).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The project's own Wine prefix, the only one the scripts and the tests use.
prefix=$root/build/wineprefix

# usage: prints the running script's usage, the comment at its top.
usage() {
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
}

# wrong_argument <text>: says what is wrong, prints the usage, exits with 2.
wrong_argument() {
  echo "$(basename "$0"): $1" >&2
  usage >&2
  exit 2
}

# build_preset <preset> [target...]: configures the preset (once) and builds
# the targets named, or every target of it when none is named.
build_preset() {
  local preset=$1 targets=()
  shift
  (($#)) && targets=(--target "$@")
  [[ -f $root/build/$preset/CMakeCache.txt ]] || cmake --preset "$preset" -S "$root" >/dev/null
  cmake --build "$root/build/$preset" ${targets[@]+"${targets[@]}"} -- -j"$(nproc)"
}

# ensure_display [--virtual]: makes sure there is an X display: the user's,
# or (always with --virtual) a virtual one that is stopped when the script
# ends. Sets QUENBROOK_VIRTUAL_DISPLAY=1 for the latter.
ensure_display() {
  QUENBROOK_VIRTUAL_DISPLAY=0
  if [[ ${1:-} != --virtual && -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then return; fi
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
  WINEPREFIX=$prefix wineserver -p >/dev/null 2>&1 || true
  "$root/scripts/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  [[ -n ${QUENBROOK_XVFB_PID:-} ]] && kill "$QUENBROOK_XVFB_PID" 2>/dev/null || true
}

# prepare_wine [--virtual]: readies Wine for the built programs, in this
# order. The display comes first: the wineserver that the registration
# starts outlives it by a few seconds and makes its desktop on the
# registration's display, so one started without a display leaves every
# program after it unable to create a window. Then the stand-in servers
# are registered, then one wineserver is started for the rest of the run.
# The wineserver and a virtual display are stopped when the script ends.
prepare_wine() {
  ensure_display "$@"
  trap cleanup EXIT
  "$root/scripts/setup" --register
  start_wineserver
}
