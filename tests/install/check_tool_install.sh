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
  # Compressed as Debian's policy asks; NAME without quotes.
  gzip -t "$prefix/share/man/man1/$program.1.gz"
  MANPAGER=cat MANWIDTH=80 man -l "$prefix/share/man/man1/$program.1.gz" | grep -q "$program"
  zcat "$prefix/share/man/man1/$program.1.gz" | sed -n '/^\.SH NAME/{n;p}' | grep -vq '"'
done
page=$(MANPAGER=cat MANWIDTH=200 man -l "$prefix/share/man/man1/qv4200.1.gz")
grep -q "config.toml" <<<"$page"
# Every subcommand has its section, with its options.
for sub in INFO ACQUIRE MEASURE METER "FILES LS" "FILES GET" "FILES PUT" "FILES RM" \
           "TRACE STORE" "TRACE LOAD" "TRACE READ" "SETUP SAVE" "SETUP RECALL" SCREENSHOT \
           SCPI LIST SIM; do
  grep -q "^COMMAND $sub\$" <<<"$page"
done
grep -q -- "--trigger-mode" <<<"$page"
test -s "$prefix/share/doc/dvqv4200/copyright"
test -f "$prefix/include/qvisa/visa.h" -a -f "$prefix/include/qvisa/visatype.h"
test ! -e "$prefix/include/visa.h"
test -f "$prefix/share/bash-completion/completions/qv4200"
bash -c "source /usr/share/bash-completion/bash_completion 2>/dev/null || true
         source '$prefix/share/bash-completion/completions/qv4200'
         COMP_WORDS=(qv4200 acquire --coup); COMP_CWORD=2; _qv4200
         [[ \" \${COMPREPLY[*]} \" == *' --coupling '* ]]"
echo "the installed tree runs from $prefix"
