#!/usr/bin/env bash
# libqvisa exports the VISA functions of the standard's names that qvisa_exports.txt
# lists and qvisa's own extensions, and nothing else; and each of them is declared in
# visa.h or qvisa_ext.h, with C linkage (an unmangled name).
#   check_exports.sh LIBQVISA LIST HEADER_DIR
set -euo pipefail
lib=$1 list=$2 headers=$3
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBVW]$/ {print $3}' | sort -u)
expected=$(grep -v '^#' "$list" | sort -u)
if [ "$exported" != "$expected" ]; then
  echo "exported but not in the list:"; comm -23 <(echo "$exported") <(echo "$expected")
  echo "in the list but not exported:"; comm -13 <(echo "$exported") <(echo "$expected")
  exit 1
fi
declared=$(grep -ohE '\b(vi|qvisa)[A-Za-z0-9]+\(' "$headers/visa.h" "$headers/qvisa_ext.h" |
           tr -d '(' | sort -u)
undeclared=$(comm -23 <(echo "$exported") <(echo "$declared"))
if [ -n "$undeclared" ]; then
  echo "exported but declared in no header:"; echo "$undeclared"; exit 1
fi
bad=$(echo "$exported" | grep -vE '^(vi|qvisa)[A-Z][A-Za-z0-9]*$' || true)
if [ -n "$bad" ]; then echo "not a VISA or qvisa name:"; echo "$bad"; exit 1; fi
echo "exports: $(echo "$exported" | wc -l) functions, as listed and declared"
