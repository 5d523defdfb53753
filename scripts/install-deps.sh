#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, when
# they are missing (apt-get, as root). python3-matplotlib draws the plots of
# bench/run.py; debhelper, lintian and abigail-tools build, check and
# compare the Debian packages (scripts/test-deb.sh).
set -euo pipefail

packages=(cmake make g++ python3 binutils googletest libbenchmark-dev gcc-multilib g++-multilib
          libicu-dev libpcre2-dev libre2-dev pkgconf clang libclang-rt-dev libomp-dev
          libpcre2-dev:i386 libvectorscan-dev python3-matplotlib build-essential dpkg-dev debhelper lintian
          abigail-tools)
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
# The 32-bit build links the i386 PCRE2 for the differential test.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
