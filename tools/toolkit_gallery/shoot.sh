#!/usr/bin/env bash
# Runs the toolkit gallery under the build's Wine prefix and X display and
# saves a screenshot of the screen area it covers:
#   shoot.sh <build folder> <output.png>
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
out=$2
"$here/tools/wine-run" "$build/tools/toolkit_gallery.exe" 6 &
runner=$!
# The windows need a moment to appear and draw; this is a viewing tool, not a test.
sleep 4
import -window root -crop 1160x500+0+0 +repage "$out"
wait "$runner"
