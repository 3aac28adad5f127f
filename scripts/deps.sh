# Sourced by the play and test scripts: makes sure the Debian packages a build needs
# are installed. As root it installs what is missing with apt-get; otherwise it prints
# the one command that does and stops.

# Packages for building and playing the demo.
play_packages="build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra libpng-dev libx11-dev libxext-dev"
# Packages the test suite needs on top: the test and benchmark frameworks, independent
# decoders to compare against, the real window under Xvfb, and video capture.
test_packages="libgtest-dev libgmock-dev libbenchmark-dev libgif-dev libassimp-dev xvfb xauth xdotool x11-utils openbox imagemagick wmctrl ffmpeg"

ensure_packages() {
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
    apt-get install -y -qq $missing || return 1
  else
    echo "Missing packages:$missing"
    echo "Install them with:"
    echo "  sudo apt-get install -y$missing"
    exit 1
  fi
}
