#!/usr/bin/env bash
# Builds the Debian packages from a copy of the source tree, checks them with
# lintian (any error or warning fails), unpacks them into a temporary root,
# checks the shared library's ABI against abi/libzynch.so.7.abi, builds the
# examples against the unpacked -dev package and runs the unpacked tool's
# shell session. The suite runs in the other stages, so the package build
# skips it (DEB_BUILD_OPTIONS=nocheck) unless DEB_BUILD_OPTIONS says
# otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
echo "== deb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# dpkg-buildpackage writes into the tree and beside it: a copy keeps both
# out of the checkout.
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
src=$work/zynch-$version
mkdir "$src"
tar -C "$root" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$src" -xf -
(cd "$src" && DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-"nocheck parallel=$(nproc)"} \
   dpkg-buildpackage -us -uc -b > "$work/build.log" 2>&1) || { tail -n 60 "$work/build.log" >&2; exit 1; }

changes=$(echo "$work"/zynch_"$version"_*.changes)
echo "-- lintian"
lintian --fail-on error,warning --display-level '>=warning' "$changes"
echo "-- packages"
for deb in "$work"/*.deb; do
  printf '%-44s %8s bytes, installed %6s KiB\n' "${deb##*/}" "$(stat -c %s "$deb")" \
         "$(dpkg-deb -f "$deb" Installed-Size)"
done

# The packages unpacked, not installed: the machine's own libraries stay
# as they are. Nothing in them carries a run path, so the loader is told.
unpacked=$work/root
for deb in "$work"/libzynch7_*.deb "$work"/libzynch-dev_*.deb "$work"/zynch-tools_*.deb; do
  dpkg-deb -x "$deb" "$unpacked"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
export LD_LIBRARY_PATH=$unpacked/usr/lib/$multiarch

echo "-- abi"
bash "$root/scripts/abi.sh" "$src/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/libzynch.so.7"

echo "-- examples"
bash "$root/scripts/check-examples.sh" "$unpacked/usr"
echo "packages built, lintian clean, ABI unchanged, examples and tool work from the packages"
