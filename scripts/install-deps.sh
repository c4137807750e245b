#!/usr/bin/env bash
# Installs the Debian packages glimmer needs, when any is missing: as root, or through sudo when it
# can be used. Without either it names what is missing and the line that installs it, and exits 1.
# What apt and dpkg say goes to build/install-deps.log; the screen shows a line for each step.
#
#   scripts/install-deps.sh            what building and running the program needs
#   scripts/install-deps.sh --web      and emscripten, for the web page
#   scripts/install-deps.sh --tests    and everything the tests need, the web page's included
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# A release build and the program it runs: the compiler, the font, the libraries of the headless,
# terminal and window displays.
packages=(
  g++ cmake make pkg-config
  console-setup-linux zlib1g-dev
  libpng-dev libgif-dev libsdl2-dev libchafa-dev
  # the SSH service (--serve)
  libssh-dev
  libx11-dev libwayland-dev
  # the title bar and close button of the window under Wayland
  libdecor-0-plugin-1-cairo
)
web_packages=(emscripten)
test_packages=(
  googletest libgtest-dev libgmock-dev libsixel-dev
  libbenchmark-dev libvterm-dev tmux xvfb xauth xdotool imagemagick groff-base desktop-file-utils
  libxdamage-dev x11-utils openbox xfwm4 dbus-bin dbus-daemon locales libgtk-3-bin appstream
  dpkg-dev debhelper lintian fakeroot
  clang libclang-rt-14-dev chromium firefox-esr gifsicle strace
  # the page's third engine: WebKitGTK's MiniBrowser through its WebDriver
  webkit2gtk-driver libwebkit2gtk-4.1-0
  # scripts/lint
  shellcheck clang-format clang-tidy
  xscreensaver x11-utils util-linux procps openbox xfwm4 dbus-daemon tint2 weston
  # the real terminal emulators the picture is tried in, and what their test needs
  xterm mlterm kitty konsole rxvt-unicode xfce4-terminal screen stterm zutty alacritty qterminal openssh-server openssh-client libgl1-mesa-dri
  fonts-dejavu-core python3 python3-numpy cbonsai
  # the service's systemd unit: systemd-analyze (and man, for the page it names), and the unit's
  # sandbox rebuilt without systemd
  systemd man-db python3-seccomp bubblewrap
  # the load balancer in front of two instances of the service
  haproxy
  # the service's load bench: many SSH viewers in one process
  python3-asyncssh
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

log="$root/build/install-deps.log"

step() {
  echo "install-deps.sh: $*" >&2
}

# Runs one step with its output in the log; a step that fails shows the end of the log and ends
# the script.
logged() {
  local what=$1
  shift
  step "$what"
  if ! "$@" >> "$log" 2>&1; then
    tail -n 20 "$log" >&2
    step "$what failed; the whole log is in $log"
    exit 1
  fi
}

# Root itself, or sudo when it can be used: without asking, or by asking on a terminal.
as_root=()
can_install() {
  [[ $EUID -eq 0 ]] && return 0
  command -v sudo > /dev/null || return 1
  if sudo -n true 2> /dev/null || { [[ -t 0 ]] && sudo -v 2> /dev/null; }; then
    as_root=(sudo)
    return 0
  fi
  return 1
}

if [[ ${#missing[@]} -gt 0 ]]; then
  if ! can_install; then
    {
      echo "install-deps.sh: glimmer needs these Debian packages, which are not installed:"
      echo "  ${missing[*]}"
      echo "This is not root and sudo cannot be used here; as root, run:"
      echo "  apt-get install --no-install-recommends ${missing[*]}"
    } >&2
    exit 1
  fi
  mkdir -p "$root/build"
  : > "$log"
  step "installing the missing Debian packages (log: $log): ${missing[*]}"
  # Another install running beside this one (a second checkout, an unattended upgrade) is waited for.
  apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  logged "updating the package lists" "${apt_get[@]}" update
  logged "installing the packages" "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"
fi

# Also when the lock file changed since the packages were installed (npm keeps its own copy of it
# there): a package added to the tests comes to an existing checkout too.
web=$root/tests/web
if [[ $tests == yes && ( ! -d "$web/node_modules/puppeteer-core" ||
      "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ) ]]; then
  mkdir -p "$root/build"
  # The page's tests drive the distribution's chromium and firefox-esr; no browser is downloaded.
  logged "installing the page tests' node packages (npm ci in tests/web, log: $log)" \
    env -C "$root/tests/web" PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
