#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, when missing.
# Safe to run again: it only calls apt-get when something is absent.
#   tools/install_deps.sh          the build, the tests and the demo
#   tools/install_deps.sh --fuzz   also clang and its libFuzzer runtime (the fuzz build)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libsqlite3-dev libpng-dev zlib1g-dev libcurl4-openssl-dev liblzma-dev
  libjsoncpp-dev libtinyxml-dev libagg-dev libvorbisidec-dev libutfcpp-dev
  libhttp-parser-dev ecl libecl-dev libsdl2-dev libgps-dev fonts-wine fonts-dejavu-core
  libosmium2-dev libprotozero-dev
  libjemalloc-dev libboost-dev
)

for arg in "$@"; do
  case "$arg" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    *) echo "install_deps: unknown argument $arg (known: --fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install_deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
