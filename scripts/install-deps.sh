#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, when
# they are missing (apt-get, as root).
set -euo pipefail

packages=(cmake make g++ python3 binutils googletest libbenchmark-dev gcc-multilib g++-multilib
          libicu-dev libpcre2-dev libre2-dev pkgconf libvectorscan-dev clang libomp-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}; install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
