#!/usr/bin/env bash
# Installs the Debian packages glimmer needs to build, run and test, when any is missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  console-setup-linux zlib1g-dev
  libpng-dev libgif-dev libsdl2-dev libchafa-dev
)
test_packages=(
  libvterm-dev libsixel-dev tmux xvfb xauth xdotool imagemagick clang libclang-rt-14-dev
)

want=("${packages[@]}")
if [[ "${1:-}" == "--tests" ]]; then
  want+=("${test_packages[@]}")
fi

missing=()
for package in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
