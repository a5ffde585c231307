#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libglfw3-dev libglew-dev libmpfr-dev libgmp-dev libpng-dev
          libgl1-mesa-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libx11-dev xvfb xauth xdotool googletest libgtest-dev
          libvips-tools bsdutils groff-base libimgui-dev
          openexr slurm-wlm munge)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
