#!/usr/bin/env bash
# Installs the Debian packages glimmer needs, when any is missing (through sudo when not root).
#
#   scripts/install-deps.sh            what building and running the program needs
#   scripts/install-deps.sh --web      and emscripten, for the web page
#   scripts/install-deps.sh --tests    and everything the tests need, the web page's included
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  g++ cmake make pkg-config
  googletest libgtest-dev libgmock-dev
  console-setup-linux zlib1g-dev
  libpng-dev libgif-dev libsdl2-dev libchafa-dev libsixel-dev
  # the SSH service (--serve)
  libssh-dev
  libx11-dev libwayland-dev
  # the title bar and close button of the window under Wayland
  libdecor-0-plugin-1-cairo
)
web_packages=(emscripten)
test_packages=(
  libbenchmark-dev libvterm-dev tmux xvfb xauth xdotool imagemagick groff-base desktop-file-utils
  libxdamage-dev x11-utils openbox xfwm4 dbus-bin dbus-daemon locales libgtk-3-bin appstream
  dpkg-dev debhelper lintian fakeroot
  clang libclang-rt-14-dev chromium firefox-esr gifsicle strace
  # scripts/lint
  shellcheck clang-format clang-tidy
  xscreensaver x11-utils util-linux procps openbox xfwm4 dbus-daemon tint2 weston
  # the real terminal emulators the picture is tried in, and what their test needs
  xterm mlterm kitty konsole rxvt-unicode xfce4-terminal screen libgl1-mesa-dri
  fonts-dejavu-core python3 python3-numpy cbonsai
  # the SSH service's client in its tests
  openssh-client
)

web=no
tests=no
for argument in "$@"; do
  case "$argument" in
    --web) web=yes ;;
    --tests) web=yes; tests=yes ;;
    *) echo "install-deps.sh: unknown option $argument (expected --web or --tests)" >&2; exit 2 ;;
  esac
done

want=("${packages[@]}")
[[ $web == yes ]] && want+=("${web_packages[@]}")
if [[ $tests == yes ]]; then
  want+=("${test_packages[@]}")
  # node and npm may come from elsewhere than Debian; only a machine without them takes Debian's.
  command -v node >/dev/null || want+=(nodejs)
  command -v npm >/dev/null || want+=(npm)
fi

missing=()
for package in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  # Another install running beside this one (a second checkout, an unattended upgrade) is waited for.
  wait_for_lock=(-o DPkg::Lock::Timeout=600)
  "${sudo[@]}" apt-get "${wait_for_lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

if [[ $tests == yes && ! -d "$root/tests/web/node_modules/puppeteer-core" ]]; then
  # The page's tests drive the distribution's chromium and firefox-esr; no browser is downloaded.
  (cd "$root/tests/web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi
