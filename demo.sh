#!/bin/sh
# The demo on a bare Debian or Ubuntu machine: installs what the build
# needs when it is missing, then builds and plays the demo (make demo).
#   ./demo.sh            KEEP=1 ./demo.sh keeps the demo's site
set -eu
cd "$(dirname "$0")"
.ci/install-packages build
exec make demo
