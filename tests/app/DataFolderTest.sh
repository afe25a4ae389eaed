#!/usr/bin/env bash
# Starts with an odd data folder, one after another in a real X server (Xvfb), each in a home of
# its own:
#   read-only:          $XDG_DATA_HOME on a read-only mount, nothing in it yet;
#   read-only-existing: the same with the company folder already in it;
#   read-only-leftover: the same with a workspace file (not one it can read: its box comes too) and
#                       the lock of a program that has ended in it;
#   unwritable:         the company folder "VelmoraCo" without write permission;
#   lock-only:          the same, with the folders the session writes to already in it and writable:
#                       only the lock cannot be made, and the box says just that;
#   library-under-a-file: a file where the fixture library's folder goes; the lock is made, and the
#                       box says that the workspace and the library copies will not be kept;
#   under-a-file:       $XDG_DATA_HOME under a regular file: missing, and it cannot be made;
#   dangling-link:      a symbolic link to nothing where the lock file goes;
#   lock-folder:        a folder where the lock file goes.
# Each start goes on to its window at once (it never waits), shows the "Data Folder" box, says on
# stderr why, with the reason the system gave, and leaves what it found as it was: the workspace
# file, the left-over lock, the link (never followed: nothing is made at its target), the folder.
# Ended with SIGTERM, a start whose workspace cannot be written exits 1 (the workspace was not
# saved), one that only lacks the lock exits 0 and has saved its workspace.
# As root, permission bits do not stop writes: "unwritable" then runs without the capabilities that
# pass over them (setpriv). The read-only mounts are made in a mount namespace of the program's
# own (unshare). A case the system refuses these tools is reported as not run; the others run.
# Without Xvfb or xdotool nothing runs (exit 77).
#
# Usage: DataFolderTest.sh PROGRAM CONFIG [SCREENSHOT_FOLDER]
#   With a screenshot folder (and ImageMagick's "import"), the screen is saved there for each case.
set -uo pipefail
program=$1 config=$2 screens=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
umask 022

root=$(mktemp -d)
# In a sanitizer build, leaks that Qt keeps until exit are not ours to report; in a real X server
# that includes what the D-Bus library keeps for Qt's desktop services.
{ cat "$here/lsan-qt.supp"; echo "leak:libdbus-1.so"; } >"$root/lsan.supp"
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$root/lsan.supp
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  chmod -R u+rwx "$root" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "NOT RUN: the boxes are looked for in a real X server, and Xvfb or xdotool is missing"
  exit 77
fi
# Xvfb on the first free display number (it writes the number once it accepts connections). It
# is not reset when its last client leaves (each case's program, each search for the box): a start
# made during a reset could not connect.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$root/display" 2>"$root/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.1; done
[ -s "$root/display" ] || { cat "$root/xvfb.err"; echo "FAILED: Xvfb did not start within 10 s"; exit 1; }
# The program draws no OpenGL: without Qt's GLX integration no Mesa driver is loaded, whose one-time
# state (made under pthread_once in the driver and left behind when it is unloaded) a sanitizer
# build would otherwise report as a leak at exit, with a stack that ends in the unloaded driver.
export DISPLAY=:$(tr -d '\n' <"$root/display") QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none

failed=0 ran=0
fail() {
  echo "FAILED ($case): $*"
  echo "--- its output"
  cat "$home/out" 2>/dev/null
  failed=$((failed + 1))
}

# A home of its own for the case; data is where the company folder goes.
fresh_home() {
  home=$root/$case
  mkdir -p "$home/bin" "$home/run"
  chmod 700 "$home/run"
  # The program starts a browser sign-in when nobody is signed in: no browser opens from a test.
  printf '#!/bin/sh\nexit 0\n' >"$home/bin/xdg-open" && chmod +x "$home/bin/xdg-open"
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
  export PATH=$home/bin:$PATH
  data=$XDG_DATA_HOME/VelmoraCo
}

# The program in a mount namespace of its own in which $XDG_DATA_HOME is mounted read-only; as a
# user other than root, in a user namespace of its own as well. Empty when the system refuses both.
read_only_wrapper() {
  local script='mount --bind "$XDG_DATA_HOME" "$XDG_DATA_HOME" && mount -o remount,bind,ro "$XDG_DATA_HOME" && exec "$@"'
  local try
  for try in "unshare -m" "unshare -rm"; do
    # shellcheck disable=SC2086  # the words of the command
    if $try sh -c "$script" sh true 2>/dev/null; then
      wrapper=($try sh -c "$script" sh)
      return
    fi
  done
  wrapper=()
}

# Runs the program (with the wrapper) until its "Data Folder" box shows, then ends it with SIGTERM.
# Checks that it never said it waits, that stderr holds the line (with no line: that it says
# nothing of the lock), the exit status and, when given, a text the box holds (its text goes to
# the application log as well).
start_and_end() {
  local line=$1 expected_status=$2 said=${3:-}
  ran=$((ran + 1))
  "${wrapper[@]}" env RW_CONFIG="$config" "$program" >"$home/out" 2>&1 &
  pid=$!
  local deadline=$((SECONDS + 30)) box=
  until box=$(xdotool search --onlyvisible --name '^Data Folder$' 2>/dev/null | head -n 1) && [ -n "$box" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then fail "the program ended before it showed the box"; pid=; return; fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      fail "no \"Data Folder\" box within 30 s"
      kill -KILL "$pid"; wait "$pid" 2>/dev/null; pid=
      return
    fi
    sleep 0.1
  done
  if [ -n "$screens" ] && command -v import >/dev/null; then
    mkdir -p "$screens" && import -window root "$screens/$case.png" || echo "no screenshot of $case"
  fi
  kill -TERM "$pid"
  wait "$pid"
  local status=$?
  pid=
  [ "$status" -eq "$expected_status" ] || fail "exit status $status, expected $expected_status"
  ! grep -q "waiting" "$home/out" || fail "the start waited"
  if [ -z "$line" ]; then
    ! grep -q "it starts without guarding" "$home/out" || fail "stderr says the lock was not made"
  else
    grep -qxF "Rigwright Studio: $line; it starts without guarding against a second start" "$home/out" ||
      fail "stderr does not say: $line"
  fi
  if [ -n "$said" ]; then
    app_log | grep -qF "$said" || fail "the box does not say: $said"
  fi
}

# The application log's lines, without the carriage returns that end them.
app_log() { tr -d '\r' <"$data/Rigwright/Logs/AppLog.txt" 2>/dev/null; }

# Whether a record of the application log ends with this line of a text of several lines: the
# text is one record, its line breaks written as "\n".
ends_a_record() {
  local record
  while IFS= read -r record; do
    [[ $record == *"\\n$1" ]] && return 0
  done < <(app_log)
  return 1
}

# As root, permission bits do not stop writes: the program then runs without the capabilities that
# pass over them. False when they cannot be given up here.
without_root_powers() {
  [ "$(id -u)" -eq 0 ] || return 0
  wrapper=(setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-all)
  "${wrapper[@]}" true 2>/dev/null
}

wrapper=()
for case in read-only read-only-existing read-only-leftover unwritable lock-only library-under-a-file under-a-file \
  dangling-link lock-folder; do
  fresh_home
  wrapper=()
  case $case in
    read-only)
      mkdir -p "$XDG_DATA_HOME"
      read_only_wrapper
      [ ${#wrapper[@]} -gt 0 ] || { echo "NOT RUN ($case): no mount namespace may be made here"; continue; }
      start_and_end "the folder $data cannot be made: read-only file system" 1
      ;;
    read-only-existing)
      mkdir -p "$data"
      read_only_wrapper
      [ ${#wrapper[@]} -gt 0 ] || { echo "NOT RUN ($case): no mount namespace may be made here"; continue; }
      start_and_end "the folder $data cannot be written: read-only file system" 1
      ;;
    read-only-leftover)
      mkdir -p "$data/FixtureLibrary"
      printf 'a workspace from before' >"$data/FixtureLibrary/Workspace.db"
      # The lock of a program that has ended an hour ago.
      sh -c 'exit 0' & ended=$!
      wait "$ended"
      printf '%s\nrigwright\n%s\n' "$ended" "$(hostname)" >"$data/Rigwright.lock"
      touch -d '1 hour ago' "$data/Rigwright.lock"
      before=$(cd "$data" && find . -printf '%p %s %T@\n' | sort)
      read_only_wrapper
      [ ${#wrapper[@]} -gt 0 ] || { echo "NOT RUN ($case): no mount namespace may be made here"; continue; }
      start_and_end "the folder $data cannot be written: read-only file system" 1
      [ "$(cd "$data" && find . -printf '%p %s %T@\n' | sort)" = "$before" ] || fail "the data folder changed"
      ;;
    unwritable)
      mkdir -p "$data"
      chmod 500 "$data"
      without_root_powers ||
        { echo "NOT RUN ($case): root's capabilities cannot be given up here (setpriv)"; continue; }
      start_and_end "the folder $data cannot be written: permission denied" 1
      ;;
    lock-only)
      mkdir -p "$data/FixtureLibrary" "$data/PassGate" "$data/Rigwright/Logs"
      chmod 500 "$data"
      without_root_powers ||
        { echo "NOT RUN ($case): root's capabilities cannot be given up here (setpriv)"; continue; }
      start_and_end "the folder $data cannot be written: permission denied" 0 \
        "The data folder \"$data\" cannot be written: permission denied."
      ends_a_record "A second start of Rigwright Studio will not wait for this one." ||
        fail "the box does not say just that a second start will not wait"
      ! app_log | grep -q "will not be kept" || fail "the box says something is not kept"
      [ -s "$data/FixtureLibrary/Workspace.db" ] || fail "the workspace was not saved"
      ;;
    library-under-a-file)
      mkdir -p "$data"
      printf 'in the way' >"$data/FixtureLibrary"
      start_and_end "" 1 "The data folder \"$data/FixtureLibrary\" cannot be made: a file stands where a folder of its path should be."
      ends_a_record "This session's workspace and fixture library copies will not be kept." ||
        fail "the box does not say what will not be kept"
      [ "$(cat "$data/FixtureLibrary")" = "in the way" ] || fail "the file in the library's place changed"
      ;;
    under-a-file)
      printf 'in the way' >"$home/file"
      export XDG_DATA_HOME=$home/file/data
      start_and_end "the folder $home/file/data/VelmoraCo cannot be made: a file stands where a folder of its path should be" 1
      ;;
    dangling-link)
      mkdir -p "$data"
      ln -s "$home/elsewhere" "$data/Rigwright.lock"
      start_and_end "the lock file $data/Rigwright.lock cannot be made: a symbolic link to $home/elsewhere is in its place" 0
      [ "$(readlink "$data/Rigwright.lock")" = "$home/elsewhere" ] || fail "the link was removed or changed"
      [ ! -e "$home/elsewhere" ] || fail "the link was followed: its target was made"
      ;;
    lock-folder)
      mkdir -p "$data/Rigwright.lock/inside"
      start_and_end "the lock file $data/Rigwright.lock cannot be made: a folder is in its place" 0
      [ -d "$data/Rigwright.lock/inside" ] || fail "the folder in the lock's place was removed"
      ;;
  esac
done
[ "$failed" -eq 0 ] || { echo "$failed of $ran cases failed"; exit 1; }
echo "passed: $ran cases"
