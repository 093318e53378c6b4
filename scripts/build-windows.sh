#!/usr/bin/env bash
# Builds Corvane for 64-bit Windows on this Debian machine, from Debian's
# packages only: the MinGW-w64 cross compilers, Qt's qtbase built from
# Debian's own source package (once, into a cache), hidapi's Windows backend
# from its Debian source, and Wine to run the tests.
#
#   scripts/build-windows.sh [--core] [--test] [--linux-build DIR]
#
# Without --core: Qt with Core, Gui, Widgets and the qwindows plugin; both
# programs; build-windows/corvane-VERSION-windows-x64.zip and, with NSIS,
# build-windows/corvane-VERSION-windows-x64-setup.exe.
# --core: Qt with Core only (a short build); corvane-flash.exe and the tests
# that need no window, in build-windows/core. No package.
# --test: then run the tests under Wine (tests/windows/run-under-wine.sh):
# corvane-flash.exe flashing the simulated device through a COM port, the
# registry store, USB without a device, and without --core the window under
# Xvfb, whose screenshot lands in build-windows/main-window-wine.png.
# --linux-build DIR: a Linux build folder with corvane-flash and
# corvane-devsim for the tests (default: one is built in build-windows/linux).
#
# The Qt build goes to $CORVANE_QT_CACHE (default ~/.cache/corvane), one
# folder per Qt version and set of modules, and is reused when present.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

core=0
run_tests=0
linux_build=""
while [ $# -gt 0 ]; do
  case $1 in
    --core) core=1 ;;
    --test) run_tests=1 ;;
    --linux-build) linux_build=$(cd "$2" && pwd); shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

jobs=$(nproc)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
started=$SECONDS

step() { printf '=== [%d:%02d] %s\n' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) "$*"; }

# --- Debian packages ---------------------------------------------------------

packages=(g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev qt6-base-dev qt6-base-dev-tools googletest zip)
[ $core -eq 0 ] && packages+=(nsis)
[ $run_tests -eq 1 ] && packages+=(wine wine64 socat)
[ $run_tests -eq 1 ] && [ $core -eq 0 ] && packages+=(xvfb xauth x11-apps x11-utils netpbm fonts-liberation)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

# Source packages come from the archive the binary ones come from: a deb-src
# entry for each deb entry, when there is none yet.
ensure_source_packages() {
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    step "adding deb-src entries for the configured archives"
    local file
    {
      for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$file" && echo
      done
    } | $sudo tee /etc/apt/sources.list.d/corvane-deb-src.sources > /dev/null
    if [ -f /etc/apt/sources.list ]; then
      { grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' || true; } |
        $sudo tee /etc/apt/sources.list.d/corvane-deb-src.list > /dev/null
    fi
    $sudo apt-get update -qq
  elif ! compgen -G '/var/lib/apt/lists/*_Sources*' > /dev/null; then
    $sudo apt-get update -qq
  fi
}

# fetch_source PACKAGE VERSION DIR: the unpacked source package in DIR.
fetch_source() {
  local package=$1 version=$2 dir=$3
  [ -d "$dir" ] && return 0
  ensure_source_packages
  local fetch
  fetch=$(mktemp -d "$(dirname "$dir")/fetch.XXXXXX")
  # apt's own downloader cannot write into a folder owned by another user.
  chmod 755 "$fetch"
  (cd "$fetch" && apt-get source -qq "$package=$version" > /dev/null 2>&1) ||
    { echo "$0: apt-get source $package=$version failed" >&2; rm -rf "$fetch"; return 1; }
  mv "$(find "$fetch" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$dir"
  rm -rf "$fetch"
}

# --- Qt for Windows, once per version and set of modules ---------------------

# The host's Qt tools (moc, rcc, uic) build the Windows Qt, so its version must
# be the host's exactly.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_set=widgets
[ $core -eq 1 ] && qt_set=core
cache=${CORVANE_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane}
mkdir -p "$cache"
qt_dir() { echo "$cache/qt6-base-${qt_version}-mingw-w64-$1"; }
toolchain=$top/packaging/windows/mingw-w64-x86_64.cmake

# Everything this program does not use is left out; so is what Debian's
# source or MinGW cannot build: tablet events (the wintab headers are not in
# Debian's source) and DirectWrite 3 (with Direct2D off, qwindows does not
# link with it in 6.4).
qt_options=(
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON
  -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_testlib=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_zstd=OFF
  -DFEATURE_pkg_config=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_qmake=OFF
)
if [ "$qt_set" = core ]; then
  # The command line and its tests use little of QtCore: the MIME and time
  # zone databases, item models, processes and the like are left out too,
  # which takes a tenth off the build (236 compiled files instead of 266).
  qt_options+=(
    -DFEATURE_gui=OFF -DFEATURE_widgets=OFF
    -DFEATURE_mimetype=OFF -DFEATURE_timezone=OFF -DFEATURE_itemmodel=OFF -DFEATURE_process=OFF
    -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF -DFEATURE_filesystemwatcher=OFF
    -DFEATURE_translation=OFF -DFEATURE_animation=OFF -DFEATURE_easingcurve=OFF
  )
else
  qt_options+=(
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF
    -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_freetype=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF
  )
fi

# A folder of options, so that an interrupted build of the same configuration
# resumes where it stopped instead of starting again.
qt_configuration="$qt_version ${qt_options[*]}"

build_qt() {
  local dir=$1 work=$1.work
  local begun=$SECONDS how=built
  if [ -f "$work/build/build.ninja" ] && [ "$(cat "$work/configuration" 2> /dev/null)" = "$qt_configuration" ]; then
    step "resuming the build of Qt ${qt_version} ($qt_set) for Windows in $work"
    how="finished (resumed)"
  else
    step "building Qt ${qt_version} ($qt_set) for Windows into $dir (once)"
    rm -rf "$work" "$dir"
    mkdir -p "$work"
    fetch_source qt6-base "$qt_version" "$work/src"
    # The toolchain file goes with the Qt it built: Qt's own toolchain file
    # loads it again whenever a program is built against this Qt.
    mkdir -p "$dir/toolchain"
    cp "$toolchain" "$dir/toolchain/"
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain/$(basename "$toolchain")" -DCMAKE_INSTALL_PREFIX="$dir" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DQT_QMAKE_TARGET_MKSPEC=win32-g++ "${qt_options[@]}" > "$work/configure.log" 2>&1 ||
      { tail -40 "$work/configure.log"; return 1; }
    echo "$qt_configuration" > "$work/configuration"
  fi
  # The machine is shared: the long build yields to whatever else runs.
  nice -n 10 ninja -C "$work/build" -j "$jobs" >> "$work/build.log" 2>&1 || { tail -40 "$work/build.log"; return 1; }
  cmake --install "$work/build" > "$work/install.log" 2>&1 || { tail -20 "$work/install.log"; return 1; }
  # Only a finished build counts as present.
  echo "$qt_version $qt_set $how in $((SECONDS - begun)) s" > "$dir/corvane-complete"
  rm -rf "$work"
  step "Qt $how in $((SECONDS - begun)) s"
}

qt=$(qt_dir "$qt_set")
# A command-line build can use the full set as well as the short one.
if [ "$qt_set" = core ] && [ ! -f "$qt/corvane-complete" ] && [ -f "$(qt_dir widgets)/corvane-complete" ]; then
  qt=$(qt_dir widgets)
fi
if [ -f "$qt/corvane-complete" ]; then
  step "Qt for Windows: $qt ($(cat "$qt/corvane-complete"))"
else
  build_qt "$qt"
fi

# --- hidapi's source, for its Windows backend ----------------------------------

hidapi_version=$(apt-cache showsrc hidapi 2> /dev/null | awk '/^Version:/ { print $2; exit }')
if [ -z "$hidapi_version" ]; then
  ensure_source_packages
  hidapi_version=$(apt-cache showsrc hidapi | awk '/^Version:/ { print $2; exit }')
fi
hidapi=$cache/hidapi-$hidapi_version
fetch_source hidapi "$hidapi_version" "$hidapi"

# --- Corvane for Windows -------------------------------------------------------

version=$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$top/build-windows
build=$out/main
[ $core -eq 1 ] && build=$out/core
gui=ON
[ $core -eq 1 ] && gui=OFF
step "building Corvane $version for Windows in $build"
mkdir -p "$out"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCORVANE_HIDAPI_SOURCE_DIR="$hidapi" -DCORVANE_BUILD_GUI=$gui -DCORVANE_BUILD_TESTS=ON \
  -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_FUZZ=OFF > "$build.configure.log" 2>&1 ||
  { tail -40 "$build.configure.log"; exit 1; }
ninja -C "$build" -j "$jobs" > "$build.build.log" 2>&1 || { tail -40 "$build.build.log"; exit 1; }
step "built $(cd "$build" && find . -name '*.exe' -path './[ct]*' -o -name '*.exe' -path './ui/*' | sed 's|^\./||' | tr '\n' ' ')"

# --- The package -----------------------------------------------------------------

mingw_runtime=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)

# copy_with_dlls FILE DEST: FILE into DEST, and every DLL it needs, and they
# need, that is Qt's or MinGW's (the system's own DLLs come with Windows).
copy_with_dlls() {
  local file=$1 dest=$2
  cp "$file" "$dest/"
  local dll where
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -f "$stage/$dll" ] && continue
    for where in "$qt/bin" "${mingw_runtime[@]}"; do
      if [ -f "$where/$dll" ]; then
        copy_with_dlls "$where/$dll" "$stage"
        break
      fi
    done
  done
}

if [ $core -eq 0 ]; then
  name=corvane-$version-windows-x64
  stage=$out/$name
  step "assembling $name.zip"
  rm -rf "$stage" "$out/$name.zip"
  mkdir -p "$stage/platforms" "$stage/styles"
  copy_with_dlls "$build/ui/corvane.exe" "$stage"
  copy_with_dlls "$build/cli/corvane-flash.exe" "$stage"
  # Qt loads these two at run time, from folders beside the program.
  copy_with_dlls "$qt/plugins/platforms/qwindows.dll" "$stage/platforms"
  copy_with_dlls "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles"
  x86_64-w64-mingw32-strip "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll
  sed 's/$/\r/' packaging/windows/README.txt > "$stage/README.txt"
  (cd "$out" && zip -qr "$name.zip" "$name")
  step "$out/$name.zip: $(du -k "$out/$name.zip" | cut -f1) KB"
  if command -v makensis > /dev/null; then
    makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$out/$name-setup.exe" \
      packaging/windows/corvane.nsi > "$out/nsis.log" 2>&1 || { cat "$out/nsis.log"; exit 1; }
    step "$out/$name-setup.exe: $(du -k "$out/$name-setup.exe" | cut -f1) KB"
  fi
fi

# --- Under Wine ------------------------------------------------------------------

if [ $run_tests -eq 1 ]; then
  if [ -z "$linux_build" ]; then
    linux_build=$out/linux
    step "building the simulated device for Linux in $linux_build"
    scripts/install-deps.sh
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF \
      -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_BENCH=OFF > "$linux_build.configure.log" 2>&1 ||
      { tail -40 "$linux_build.configure.log"; exit 1; }
    ninja -C "$linux_build" -j "$jobs" corvane-devsim > "$linux_build.build.log" 2>&1 ||
      { tail -40 "$linux_build.build.log"; exit 1; }
  fi
  step "testing under Wine"
  gui_args=()
  [ $core -eq 0 ] && gui_args=(--gui "$out/main-window-wine.png" "$stage")
  [ $core -eq 0 ] && [ -f "$out/$name-setup.exe" ] && gui_args+=(--installer "$out/$name-setup.exe")
  tests/windows/run-under-wine.sh "$build" "$linux_build" "$qt/bin" "${gui_args[@]}"
fi
step "done"
