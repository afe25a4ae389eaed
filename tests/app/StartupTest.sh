#!/usr/bin/env bash
# Runs the program in a temporary home on the offscreen platform.
#   starts CONFIG:   it starts, shows its window, and on SIGTERM shuts down in order and exits 0;
#                    the "app" trace lines show start-up and shut-down in their fixed order. Under
#                    the usual umask 022, every folder it makes in the data folder (the data folder
#                    itself among them) is 0700 and the lock file 0600.
#   unsaved-workspace CONFIG: the workspace cannot be written at exit: it says so and exits 1.
#   bad-dsn CONFIG:  with a crash-report DSN the client refuses, the boot log says so and start-up
#                    goes on to the window; shut-down skips closing the crash-report session.
#   bad-workspace CONFIG: an unreadable "Workspace.db" is reported, kept aside as
#                    "Workspace.db.unreadable", and the session's workspace is saved as a new file.
#   file-size-limit CONFIG: a file-size limit put on the running program makes the exit save of
#                    "Workspace.db" fail: it says so, naming "Workspace.db" (not the temporary file),
#                    and exits 1 (not killed by SIGXFSZ), the old workspace stays as it was and no
#                    temporary file is left beside it.
#   bad-config:      with RW_CONFIG naming a missing file it exits non-zero and says why on stderr
#                    and in the boot log.
set -uo pipefail
# In a sanitizer build, leaks that Qt keeps until exit are not ours to report.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-qt.supp
program=$1 mode=$2 config=${3:-}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
export QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The program starts a browser sign-in when nobody is signed in: no browser opens from a test.
mkdir "$home/bin" && printf '#!/bin/sh\nexit 0\n' >"$home/bin/xdg-open" && chmod +x "$home/bin/xdg-open"
export PATH=$home/bin:$PATH
logs=$XDG_DATA_HOME/VelmoraCo/Rigwright/Logs

# Starts the program with the configuration, waits for its window, runs the optional command,
# ends it with SIGTERM and checks that it exited 0.
# The program's output goes to "$home/out", or where $output names.
run_until_shown() {
  RW_CONFIG=$1 "$program" >"${output:-$home/out}" 2>&1 &
  local pid=$! waited=0
  until grep -q "Start-up: main window shown" "$logs/AppLog.txt" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then cat "$home/out"; echo "the program ended before its window showed"; exit 1; fi
    if [ "$waited" -ge 300 ]; then kill -KILL "$pid"; echo "no window after 30 s"; exit 1; fi
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ -n "${2:-}" ]; then eval "$2"; fi
  kill -TERM "$pid"
  wait "$pid"
  local status=$?
  cat "$home/out"
  [ "$status" -eq 0 ] || { echo "exit status $status, expected 0"; exit 1; }
}

# The "app" lines of the application log, without their time stamps.
app_steps() { tr -d '\r' <"$logs/AppLog.txt" | sed -n 's/^.*, INFO, app, //p'; }

case $mode in
  starts)
    umask 022
    run_until_shown "$config" 'made=$(cd "$XDG_DATA_HOME" && find . \( -type d -o -name Rigwright.lock \) -printf "%m %p\n")'
    echo "$made" | grep -qx "600 ./VelmoraCo/Rigwright.lock" || { echo "the lock file is not 0600:"; echo "$made"; exit 1; }
    ! echo "$made" | grep -v "Rigwright.lock" | grep -vq "^700 " ||
      { echo "folders made in the data folder that are not 0700:"; echo "$made" | grep -v "^[67]00 "; exit 1; }
    expected="Start-up: tracing
Start-up: crash reporting
Start-up: Qt application
Start-up: splash screen
Start-up: COM
Start-up: component framework
Start-up: main window
Start-up: main window shown
Termination signal: closing the program
Shut-down: saving the workspace
Shut-down: main window
Shut-down: component framework
Shut-down: COM
Shut-down: Qt application
Shut-down: trace configuration
Shut-down: crash reporting
Shut-down: done"
    [ "$(app_steps)" = "$expected" ] || { echo "steps out of order:"; app_steps; exit 1; }
    [ -f "$XDG_DATA_HOME/VelmoraCo/Rigwright/trace.ini" ] || { echo "no trace.ini written at exit"; exit 1; }
    # A first run writes every group of the program, the fixture library's among them, and keeps
    # the library's groups out of the application log: their implicit parents are created off.
    first_run_ini=$'[tracegroups]\r\nGlobal = true\r\napp = true\r\nbootlog = true\r\nkeplib = true\r\nmodule = true\r\nnetlib = true\r\nsyslib = true\r\ntw = false\r\ntw.fixlib = false\r\ntw.fixlib.cloud = true\r\ntw.fixlib.localdb = true\r\nutillib = true\r\n\r\n'
    [ "$(cat "$XDG_DATA_HOME/VelmoraCo/Rigwright/trace.ini"; echo .)" = "$first_run_ini." ] ||
      { echo "trace.ini of a first run:"; cat -A "$XDG_DATA_HOME/VelmoraCo/Rigwright/trace.ini"; exit 1; }
    ! grep -q ", tw\.fixlib" "$logs/AppLog.txt" || { echo "fixture library lines in a first run's log"; exit 1; }
    [ -d "$XDG_DATA_HOME/VelmoraCo/Rigwright/.sentry-native/reports" ] || { echo "no crash database folder"; exit 1; }
    ! grep -q "Sentry initialization failed" "$logs/BootLog.txt" || { echo "crash reporting did not start"; exit 1; }
    [ -f "$XDG_DATA_HOME/VelmoraCo/FixtureLibrary/Workspace.db" ] || { echo "no Workspace.db written at exit"; exit 1; }
    ;;
  bad-workspace)
    workspace=$XDG_DATA_HOME/VelmoraCo/FixtureLibrary/Workspace.db
    mkdir -p "$(dirname "$workspace")" && printf 'not a workspace' >"$workspace"
    run_until_shown "$config"
    [ "$(cat "$workspace.unreadable")" = "not a workspace" ] ||
      { echo "the unreadable workspace file was not kept aside as it was"; ls -l "$(dirname "$workspace")"; exit 1; }
    [ "$(cat "$workspace")" != "not a workspace" ] || { echo "no new workspace was saved"; exit 1; }
    app_steps | grep -q "Shut-down: saving the workspace" || { echo "the workspace was not saved"; app_steps; exit 1; }
    grep -q "It was kept as" "$logs"/*.txt || { echo "the unreadable workspace was not reported"; exit 1; }
    ;;
  unsaved-workspace)
    # A folder put where "Workspace.db" is written: the exit save fails, is said on stderr, and
    # the program ends with a failure status.
    status=0
    ( run_until_shown "$config" 'mkdir -p "$XDG_DATA_HOME/VelmoraCo/FixtureLibrary/Workspace.db/in-the-way"' ) \
      >"$home/result" 2>&1 || status=$?
    [ "$status" -ne 0 ] || { cat "$home/result"; echo "the program ended with status 0 without saving"; exit 1; }
    grep -q "exit status 1, expected 0" "$home/result" || { cat "$home/result"; echo "not the failure status"; exit 1; }
    grep -q "the workspace was not saved" "$home/out" || { cat "$home/out"; echo "no word of the unsaved workspace"; exit 1; }
    app_steps | grep -q "Shut-down: the workspace was not saved" || { app_steps; exit 1; }
    ;;
  file-size-limit)
    library=$XDG_DATA_HOME/VelmoraCo/FixtureLibrary
    run_until_shown "$config" >/dev/null
    [ -f "$library/Workspace.db" ] || { echo "the first run wrote no Workspace.db"; exit 1; }
    before=$(ls -A "$library") inode=$(stat -c %i "$library/Workspace.db") old=$(od -An -tx1 "$library/Workspace.db")
    rm -f "$logs/AppLog.txt"
    # The program's output goes through a pipe: under the limit it could not grow a file.
    mkfifo "$home/pipe"
    cat "$home/pipe" >"$home/out" &
    reader=$!
    # Once the window shows, no file of the program may grow: the first write at exit is refused.
    status=0
    ( output=$home/pipe run_until_shown "$config" 'prlimit --pid "$pid" --fsize=0' ) >"$home/result" 2>&1 ||
      status=$?
    wait "$reader"
    cat "$home/out"
    grep -q "exit status 1, expected 0" "$home/result" ||
      { cat "$home/result"; echo "not the failed-save status (153 is SIGXFSZ)"; exit 1; }
    # The reason names the workspace file, not the temporary file the save wrote into.
    grep -q 'the workspace was not saved: .*/Workspace\.db": File too large' "$home/out" ||
      { echo "no word of the refused write of Workspace.db"; exit 1; }
    ! grep -q 'not saved.*\.Workspace\.db\.' "$home/out" ||
      { echo "the message names the temporary file"; exit 1; }
    [ "$(stat -c %i "$library/Workspace.db")" = "$inode" ] &&
      [ "$(od -An -tx1 "$library/Workspace.db")" = "$old" ] || { echo "the old workspace was replaced"; exit 1; }
    [ "$(ls -A "$library")" = "$before" ] || { echo "files left beside the workspace:"; ls -A "$library"; exit 1; }
    ;;
  bad-dsn)
    sed 's|^dsn *=.*|dsn = https://not-a-key@crash.invalid/1|' "$config" >"$home/bad-dsn.conf"
    run_until_shown "$home/bad-dsn.conf"
    grep -q "ERROR, bootlog, Sentry initialization failed. Error message: sentry-native library initialization failed" \
      "$logs/BootLog.txt" || { echo "no boot log line for the refused DSN"; cat "$logs/BootLog.txt"; exit 1; }
    app_steps | grep -q "Shut-down: COM" || { echo "shut-down did not run"; exit 1; }
    ! app_steps | grep -q "Shut-down: crash reporting" || { echo "closed a session that never started"; exit 1; }
    ;;
  bad-config)
    RW_CONFIG=$home/missing.conf "$program" >"$home/out" 2>&1
    status=$?
    cat "$home/out"
    [ "$status" -ne 0 ] || { echo "exit status 0, expected a failure"; exit 1; }
    grep -q "could not go on: .*missing.conf" "$home/out" || { echo "no reason on stderr"; exit 1; }
    grep -q "ERROR, bootlog, Rigwright Studio could not go on" "$logs/BootLog.txt" ||
      { echo "no reason in the boot log"; exit 1; }
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
