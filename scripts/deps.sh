# Sourced by the other scripts: installs missing Debian packages.
# As root it runs apt-get update (once per script run) and apt-get install -y;
# otherwise it prints the one apt-get line to run and fails.

# Packages for building and running the program.
SPIKEWATCH_RUN_PACKAGES="cmake g++ make libx11-dev"
# Packages for a private X server when there is no $DISPLAY.
SPIKEWATCH_XVFB_PACKAGES="xvfb xfonts-base x11-utils"
# The benchmarks: the build, an X server for those that draw, and their
# peers and tools (libpng and zlib, ps and top, xdotool); no Windows tools.
SPIKEWATCH_BENCH_PACKAGES="$SPIKEWATCH_RUN_PACKAGES $SPIKEWATCH_XVFB_PACKAGES \
  xdotool procps libpng-dev zlib1g-dev"
# Everything the full test run needs.
SPIKEWATCH_TEST_PACKAGES="$SPIKEWATCH_RUN_PACKAGES $SPIKEWATCH_XVFB_PACKAGES \
  libgtest-dev libgmock-dev libbenchmark-dev clang-14 libfuzzer-14-dev libclang-rt-14-dev \
  xdotool x11-apps imagemagick valgrind procps libpng-dev zlib1g-dev python3 \
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64"
# The package test builds the .deb and checks it with the dpkg tools,
# desktop-file-validate, appstreamcli, groff, man and lintian; the window
# manager test runs the program under openbox.
SPIKEWATCH_TEST_PACKAGES="$SPIKEWATCH_TEST_PACKAGES desktop-file-utils appstream dpkg-dev groff-base man-db lintian openbox"

spikewatch_apt_updated=""

# ensure_packages PKG...: installs those of PKG that are not installed yet.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "spikewatch needs these Debian packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  if [ -z "$spikewatch_apt_updated" ]; then
    apt-get -o DPkg::Lock::Timeout=600 update -q || return 1
    spikewatch_apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
}

# start_private_xvfb: starts Xvfb on a free display number, exports DISPLAY
# and sets SPIKEWATCH_XVFB_PID. The server ends when the calling shell exits.
# It runs in a session of its own, so that Ctrl-C in the terminal reaches the
# program and not its X server: the program then ends as after SIGINT, not as
# after losing the display.
start_private_xvfb() {
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  SPIKEWATCH_XVFB_PID=$!
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "error: could not start Xvfb" >&2
    return 1
  fi
  export DISPLAY=":$number"
  trap 'kill "$SPIKEWATCH_XVFB_PID" 2>/dev/null' EXIT
}
