#!/usr/bin/env bash
# Installs what building and testing cycledock needs on Debian 12.
# Idempotent: packages that are already installed are skipped.
set -euo pipefail

packages=(
  r-base-dev r-cran-rcpp r-cran-cli r-cran-testthat r-cran-dbi r-cran-rsqlite
  r-cran-curl r-cran-xml2 r-cran-webfakes r-cran-jsonlite r-cran-dplyr
  r-cran-dbplyr
  r-cran-knitr r-cran-rmarkdown r-cran-ggplot2 pandoc libsqlite3-dev libzip-dev libxxhash-dev libcctz-dev tzdata sqlite3 cmake g++ make libgtest-dev pkg-config ccache
)
# Optional groups: fuzzing (clang with libFuzzer), the leak check
# (valgrind), benchmarking, development, and the documentation's extras (sf
# for read_stations(sf = TRUE), a headless browser for screenshots of the
# rendered vignette: tools/vignette-shots.sh).
if [[ "${CYCLEDOCK_FUZZ:-0}" == 1 ]]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [[ "${CYCLEDOCK_VALGRIND:-0}" == 1 ]]; then
  packages+=(valgrind)
fi
if [[ "${CYCLEDOCK_BENCH:-0}" == 1 ]]; then
  packages+=(r-cran-data.table time sqlite3 libbenchmark-dev zip)
fi
if [[ "${CYCLEDOCK_DOCS:-0}" == 1 ]]; then
  packages+=(r-cran-sf chromium)
fi
# Development: roxygen2 rewrites man/ and NAMESPACE from the R sources;
# R CMD check --as-cran checks PDF sizes with qpdf and the HTML manual with
# tidy.
if [[ "${CYCLEDOCK_DEV:-0}" == 1 ]]; then
  packages+=(r-cran-roxygen2 qpdf tidy)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all dependencies present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  sudo_cmd=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo_cmd=(sudo)
else
  echo "install-deps: not root and no password-less sudo." >&2
  echo "Run as root:  apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
