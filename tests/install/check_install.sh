#!/usr/bin/env bash
# Installs into a temporary prefix, builds a C program with pkg-config and a C++ one
# with find_package, and runs the C program against a scripted instrument on a
# pseudo-terminal; a C++ program reads the installed instrument tables.
set -euo pipefail
build=$1 here=$2
work=$(mktemp -d)
trap 'kill $peer 2>/dev/null || true; rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/identify" "$here/identify.c" \
   $(pkg-config --cflags --libs dvQV4200)

mkdir "$work/pkg"
cat > "$work/pkg/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C)
find_package(dvQV4200 REQUIRED)
add_executable(identify $here/identify.c)
target_link_libraries(identify PRIVATE dvQV4200::dvQV4200)
CMAKE
cmake -S "$work/pkg" -B "$work/pkg/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/pkg/build" >/dev/null

python3 "$here/scripted_peer.py" > "$work/peer.out" &
peer=$!
for _ in $(seq 50); do [ -s "$work/peer.out" ] && break; sleep 0.1; done
resource=$(head -n1 "$work/peer.out")
out=$("$work/identify" "$resource")
echo "$out"
grep -q "^instrument: SIMTEK,QV4204,000123,1.00" <<<"$out"
grep -q "^driver: Rev 1.0, 04/2005,CVI 6.0" <<<"$out"
"$work/pkg/build/identify" "$resource" | grep -q "^instrument: SIMTEK,QV4204"

# The instrument's tables as an application of the installed headers reads them.
test -f "$work/prefix/include/dvQV4200/instrument_tables.h"
cat > "$work/facts.cpp" <<'CPP'
#include <dvQV4200/instrument_tables.h>
#include <cstdio>
int main() {
    std::printf("%d %s %zu\n", qv4200::instrument::channels,
                qv4200::instrument::sensitivityRows.back().range,
                qv4200::instrument::timebaseRows.size());
}
CPP
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -Werror -pedantic $(pkg-config --cflags dvQV4200) \
    -o "$work/facts" "$work/facts.cpp"
test "$("$work/facts")" = "4 8kV 35"
