#!/usr/bin/env bash
# The installed tool as a user gets it: installed into a fresh prefix and then moved
# (RUNPATHs are relative), qv4200 runs the installed simulator and its plot plugin,
# the manual pages read with man -l, qvisa's headers sit in include/qvisa.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
prefix=$work/moved
export HOME=$work XDG_CONFIG_HOME=$work/config
unset QV4200_RESOURCE QV4200_SIM

out=$("$prefix/bin/qv4200" --sim info)
echo "$out"
grep -q "^simulated:   yes" <<<"$out"
grep -q "^instrument:  .*QV4204" <<<"$out"
"$prefix/bin/qv4200" --sim -q acquire --plot "$work/w.svg"
grep -q "<svg" "$work/w.svg"
for program in qv4200 qv4200-sim; do
  readelf -d "$prefix/bin/$program" | grep -E "R(UN)?PATH" | grep -q '\$ORIGIN'
  MANPAGER=cat MANWIDTH=80 man -l "$prefix/share/man/man1/$program.1" | grep -q "$program"
done
MANPAGER=cat man -l "$prefix/share/man/man1/qv4200.1" | grep -q "config.toml"
test -f "$prefix/include/qvisa/visa.h" -a -f "$prefix/include/qvisa/visatype.h"
test ! -e "$prefix/include/visa.h"
test -f "$prefix/share/bash-completion/completions/qv4200"
bash -c "source /usr/share/bash-completion/bash_completion 2>/dev/null || true
         source '$prefix/share/bash-completion/completions/qv4200'
         COMP_WORDS=(qv4200 acquire --coup); COMP_CWORD=2; _qv4200
         [[ \" \${COMPREPLY[*]} \" == *' --coupling '* ]]"
echo "the installed tree runs from $prefix"
