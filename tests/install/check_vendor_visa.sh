#!/usr/bin/env bash
# The driver builds unchanged against another VISA: its headers and library given by
# path, as a vendor's would be. qvisa stands in for the vendor here, copied out of the
# tree so that nothing of it is found by accident.
set -euo pipefail
source_dir=$1 qvisa_library=$2 here=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/vendor/include" "$work/vendor/lib"
cp "$source_dir/platform/qvisa/include/visa.h" "$source_dir/platform/qvisa/include/visatype.h" "$work/vendor/include/"
# The stand-in keeps qvisa's soname; the driver is pointed at it by another file name.
real=$(readlink -f "$qvisa_library")
cp "$real" "$work/vendor/lib/"
soname=$(readelf -d "$real" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
ln -sf "$(basename "$real")" "$work/vendor/lib/$soname"
ln -sf "$soname" "$work/vendor/lib/libvendorvisa.so"

cmake -S "$source_dir" -B "$work/build" -G Ninja -DDVQV4200_VENDOR_VISA=ON \
  -DDVQV4200_VISA_INCLUDE_DIR="$work/vendor/include" \
  -DDVQV4200_VISA_LIBRARY="$work/vendor/lib/libvendorvisa.so" \
  -DDVQV4200_BUILD_TESTS=OFF -DDVQV4200_BUILD_SIM=OFF -DDVQV4200_BUILD_TOOLS=OFF \
  -DDVQV4200_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/build" --target dvQV4200 -j 4 >/dev/null

# No qvisa of the tree was built; the driver finds the given VISA where it was given.
test ! -e "$work/build/platform/libqvisa.so"
readelf -d "$work/build/driver/libdvQV4200.so" | grep -q "R.*PATH.*$work/vendor/lib"
cc -std=c99 -Wall -Wextra -Werror -pedantic -I"$source_dir/include" -I"$work/vendor/include" \
  -o "$work/identify" "$here/identify.c" -L"$work/build/driver" -ldvQV4200 \
  -Wl,-rpath,"$work/build/driver"
status=0
"$work/identify" 2>/dev/null || status=$?
test "$status" -eq 2  # it loads and runs: usage, for want of a resource
echo "the driver builds and links against the VISA in $work/vendor"
