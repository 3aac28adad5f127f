# Sourced by the play and test scripts: makes sure the Debian packages a build needs
# are installed. As root it installs what is missing with apt-get; otherwise it prints
# the one command that does and stops.

# Packages for building and playing the demo.
play_packages="build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra fonts-league-spartan libpng-dev libx11-dev libxext-dev"
# Packages the test suite needs on top: the test and benchmark frameworks, independent
# decoders to compare against, the real window under Xvfb, video capture, and for the
# shell tests python3 (fixture files) and procps (ps, to end what a test started).
test_packages="libgtest-dev libgmock-dev libbenchmark-dev libgif-dev libassimp-dev xvfb xauth xdotool x11-utils openbox imagemagick wmctrl ffmpeg python3 procps"

# Packages the Windows build needs on top (scripts/windows): the MinGW-w64 cross compiler
# with the POSIX thread model, the tools that fetch and unpack Debian's source packages
# and pack the release, and Wine (64-bit) to run the tests.
windows_packages="g++-mingw-w64-x86-64-posix dpkg-dev zip unzip wine64 wine"

# Packages the Debian package needs on top (scripts/package and its test): Debian's tools
# that compute the dependencies and the build flags, and lintian, which checks the result.
package_packages="dpkg-dev lintian desktop-file-utils"

# Packages the web build needs on top (scripts/web): Debian's emscripten (with its
# prebuilt system libraries), the tools that fetch and unpack Debian's source packages
# and pack the site, and Chromium to test the page headless. Installed without the
# packages they only recommend (Chromium's alone are about a hundred).
web_packages="emscripten dpkg-dev zip unzip chromium"

# ensure_packages [--no-recommends] PACKAGE...
ensure_packages() {
  local recommends=""
  if [ "${1:-}" = "--no-recommends" ]; then
    recommends="--no-install-recommends"
    shift
  fi
  local missing=""
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $package"
    fi
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || return 1
    apt-get install -y -qq $recommends $missing || return 1
  else
    echo "Missing packages:$missing"
    echo "Install them with:"
    echo "  sudo apt-get install -y${recommends:+ $recommends}$missing"
    exit 1
  fi
}

# Like ensure_packages, but returns non-zero instead of stopping when the packages are
# missing and cannot be installed here, so that a caller can skip what needs them.
try_packages() {
  (ensure_packages "$@")
}
