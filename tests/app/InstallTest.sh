#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout a Linux desktop expects: the
# program with its crash handler, libraries and licence notices in lib/rigwright, a link in bin,
# the desktop entry and its icon; the installed program finds its libraries and starts.
set -uo pipefail
# In a sanitizer build, leaks that Qt keeps until exit are not ours to report.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-qt.supp
cmake=$1 build=$2 config=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "$*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
program=$prefix/lib/rigwright
for file in rigwright crashpad_handler librw_platform.so librw_base.so librw_kep.so librw_editor.so licenses/colour-names.txt; do
  [ -e "$program/$file" ] || fail "missing lib/rigwright/$file"
done
[ "$(readlink "$prefix/bin/rigwright")" = "../lib/rigwright/rigwright" ] || fail "bin/rigwright is not a link to the program"
[ -f "$prefix/share/icons/hicolor/256x256/apps/rigwright.png" ] || fail "no icon"
entry=$prefix/share/applications/rigwright.desktop
for line in "Type=Application" "Exec=rigwright" "Icon=rigwright" "Name=Rigwright Studio"; do
  grep -qx "$line" "$entry" || fail "desktop entry lacks $line"
done
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "desktop entry invalid"; fi
for binary in "$program"/rigwright "$program"/lib*.so; do
  readelf -d "$binary" | grep -q 'R.*PATH.*\[\$ORIGIN\]' || fail "$binary does not look beside itself for libraries"
done
ldd "$program/rigwright" | grep -q "not found" && fail "unresolved libraries: $(ldd "$program/rigwright" | grep 'not found')"

# The installed program starts through its link and ends cleanly.
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_RUNTIME_DIR"
RW_CONFIG=$config "$prefix/bin/rigwright" >"$home/out" 2>&1 &
pid=$!
for _ in $(seq 300); do
  grep -q "Start-up: main window shown" "$XDG_DATA_HOME/VelmoraCo/Rigwright/Logs/AppLog.txt" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { cat "$home/out"; fail "the installed program ended early"; }
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid" || { cat "$home/out"; fail "the installed program did not exit cleanly"; }
echo "installed layout and start-up fine"
