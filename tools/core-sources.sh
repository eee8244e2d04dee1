#!/usr/bin/env bash
# Prints the R-free core sources of a src/ folder (default: this tree's), one
# a line, relative to it: the objects its Makevars lists, less the R glue.
#   tools/core-sources.sh [SRC_DIR]
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
sed -n '/^OBJECTS *=/,/[^\\]$/p' "$src/Makevars" | sed 's/^OBJECTS *=//; s/\\//g' |
  tr -s ' \t' '\n' | grep '\.o$' | grep -v '^rcpp_\|^RcppExports' | sed 's/\.o$/.cpp/'
