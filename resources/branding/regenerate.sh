#!/bin/sh
# Redraws every branding image into resources/bitmaps and resources/icons.
# Needs only Debian packages: g++ cmake ninja-build qt6-base-dev fonts-liberation.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j2 --quiet
QT_QPA_PLATFORM=offscreen "$build/corvane-branding-art" "$here/.."
