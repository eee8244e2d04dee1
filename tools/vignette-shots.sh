#!/usr/bin/env bash
# Renders the vignette with the installed package and takes screenshots of
# it as a reader sees it: 900 pixels wide, one PNG per 1300 pixels of page.
#   tools/vignette-shots.sh [OUT_DIR] [R_LIBRARY]
# Needs the optional documentation group: CYCLEDOCK_DOCS=1 tools/install-deps.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/vignette-shots}" && cd "${1:-$root/build/vignette-shots}" && pwd)
if [[ -n "${2:-}" ]]; then export R_LIBS="$2"; fi
cp "$root/vignettes/seven-cities.Rmd" "$out/"
(cd "$out" && Rscript -e 'rmarkdown::render("seven-cities.Rmd", quiet = TRUE)')
rm -f "$out"/shot-*.png
# The page is cut by an iframe moved up step by step: chromium's screenshot
# takes only the window.
for i in $(seq 0 11); do
  top=$((i * 1300))
  cat > "$out/shot.html" <<HTML
<html><body style="margin:0;overflow:hidden"><div style="width:900px;height:1300px;overflow:hidden;position:relative"><iframe src="seven-cities.html" scrolling="no" style="border:0;position:absolute;top:-${top}px;left:0;width:900px;height:16000px"></iframe></div></body></html>
HTML
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --window-size=900,1300 --screenshot="$out/shot-$(printf %02d "$i").png" \
    "file://$out/shot.html" > /dev/null 2>&1
done
rm -f "$out/shot.html"
echo "screenshots in $out"
