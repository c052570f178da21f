#!/usr/bin/env bash
# Installs every Debian package the build and the tests need.
# Safe to run again: it does nothing when everything is present.
set -euo pipefail

# Packages from the release itself.
PACKAGES=(
  build-essential cmake ninja-build pkgconf ccache git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest
  libconcurrentqueue-dev libfmt-dev libtomlplusplus-dev nlohmann-json3-dev
  libxxhash-dev libzip-dev libzstd-dev libglm-dev libasmjit-dev libstb-dev
  gcc-mips-linux-gnu binutils-mips-linux-gnu libc6-dev-mips-cross qemu-user
  directx-headers-dev
  libvulkan-dev
  libvulkan-volk-dev
  vulkan-validationlayers
  vulkan-tools
  glslc
  glslang-tools
  spirv-tools
  spirv-headers
  libsdl2-dev
  libimgui-dev
  libfontconfig-dev
  fontconfig
  fonts-dejavu-core
  fonts-dejavu-extra
  # X core fonts in the X server's font path: SDL's own message box draws with them
  fonts-urw-base35
  xvfb
  xauth
  libx11-dev
  xdotool
  zenity
  xclip
  zip
  desktop-file-utils
  python3
)

# Packages that must come from the bookworm-backports suite.
BACKPORTS_PACKAGES=(
  mesa-vulkan-drivers
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The packages among the arguments that are not installed, with one query for all of them.
missing() {
  [ $# -gt 0 ] || return 0
  local installed
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null | awk '$NF == "installed" {print $1}' || true)
  local pkg
  for pkg in "$@"; do
    grep -qx -- "${pkg%%:*}" <<<"$installed" || echo "$pkg"
  done
}

# Adds the backports suite next to the machine's own Debian source, reusing its mirror address
# and keyring, so that no host name is written here.
add_backports_suite() {
  local list=/etc/apt/sources.list.d/starwatch-backports.sources
  [ -f "$list" ] && return 0
  local uri="" keyring="" f stanza
  # The stanza whose Suites list holds "bookworm" itself (not only bookworm-security and the like).
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    stanza=$(awk -v RS= '/(^|\n)Suites:([^\n]* )?bookworm( |\n|$)/ {print; exit}' "$f")
    if [ -n "$stanza" ]; then
      uri=$(awk '/^URIs:/ {print $2; exit}' <<<"$stanza")
      keyring=$(awk '/^Signed-By:/ {print $2; exit}' <<<"$stanza")
      break
    fi
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    echo "setup: no Debian bookworm source found to derive the backports mirror from" >&2
    exit 1
  fi
  {
    echo "Types: deb"
    echo "URIs: $uri"
    echo "Suites: bookworm-backports"
    echo "Components: main"
    [ -n "$keyring" ] && echo "Signed-By: $keyring"
  } | as_root tee "$list" >/dev/null
}

need=($(missing "${PACKAGES[@]}"))
# A backports package counts as missing while the release's own version is installed.
missing_backports() {
  local pkg version
  for pkg in "$@"; do
    version=$(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || true)
    [ -n "$(missing "$pkg")" ] || [[ "$version" != *bpo* ]] && echo "$pkg"
  done
  return 0
}

need_bp=()
if [ ${#BACKPORTS_PACKAGES[@]} -gt 0 ]; then
  need_bp=($(missing_backports "${BACKPORTS_PACKAGES[@]}"))
fi

if [ ${#need[@]} -eq 0 ] && [ ${#need_bp[@]} -eq 0 ]; then
  exit 0
fi

if [ ${#need_bp[@]} -gt 0 ]; then
  add_backports_suite
fi

export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq
if [ ${#need[@]} -gt 0 ]; then
  as_root apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
if [ ${#need_bp[@]} -gt 0 ]; then
  as_root apt-get install -y -qq --no-install-recommends -t bookworm-backports "${need_bp[@]}"
fi
