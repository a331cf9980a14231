#!/usr/bin/env bash
# The shared library exports exactly the functions the public header declares.
set -euo pipefail
lib=$1 header=$2
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBVW]$/ {print $3}' | sort -u)
declared=$(grep -oE '_VI_FUNC dvQV4200_[A-Za-z]+' "$header" | awk '{print $2}' | sort -u)
if [ "$exported" != "$declared" ]; then
  echo "exported but not declared:"; comm -23 <(echo "$exported") <(echo "$declared")
  echo "declared but not exported:"; comm -13 <(echo "$exported") <(echo "$declared")
  exit 1
fi
echo "exports: $(echo "$exported" | wc -l) functions, all declared in the header"
