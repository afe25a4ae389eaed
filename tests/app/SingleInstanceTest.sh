#!/usr/bin/env bash
# One running program per user's data: two programs started in one temporary home on the
# offscreen platform.
#   exit-save: a start made while the first program is still saving its workspace at exit waits
#              for it and then opens what it saved. The first program starts with a workspace of
#              the real fixtures (its exit save takes seconds), the file is removed while it runs,
#              and the second start comes once the first is saving: the workspace left at the end
#              holds every fixture.
#   beside:    a start beside a signed-in program whose cloud library is downloaded says on stderr
#              that it waits, and leaves the first program's log, workspace and library copies as
#              they were; a third start that is ended while it waits exits 0 having written
#              nothing; once the first program ends, the second goes on to its window.
#   early-signal: a termination signal that comes while the window is still being built (before
#              the event loop runs) ends the program in order once the window is up: it saves the
#              workspace and exits 0. The window reads the workspace of the real fixtures, which
#              takes seconds: the signal is sent then, and the log shows it taken before the
#              window was up.
#   killed:    the lock of a program killed with SIGKILL does not stop the next start.
#
# Usage: SingleInstanceTest.sh PROGRAM MODE CONFIG MAKE_WORKSPACE FIXTURE_FOLDER
#   MAKE_WORKSPACE writes a workspace file of the fixture files under FIXTURE_FOLDER.
#
# Reading and saving the workspace of the real fixtures take seconds here and minutes on a busy
# machine in a sanitizer build, so a wait for a program to get through them follows its progress
# rather than a fixed time: it gives up when the program does no work at all for a while, and in
# any case once the test's whole time is up.
set -uo pipefail
program=$1 mode=$2 template=$3 make_workspace=$4 fixtures=$5
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# In a sanitizer build, leaks that Qt keeps until exit are not ours to report.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan-qt.supp

home=$(mktemp -d)
declare -A pid=()
source "$repo/tools/standins/standins.sh"
cleanup() {
  local name
  for name in "${!pid[@]}"; do kill -KILL "${pid[$name]}" 2>/dev/null; wait "${pid[$name]}" 2>/dev/null; done
  standins_stop
  rm -rf "$home"
}
trap cleanup EXIT

export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
export QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$home/bin"
export PATH=$home/bin:$PATH
data=$XDG_DATA_HOME/VelmoraCo
app_log=$data/Rigwright/Logs/AppLog.txt
workspace=$data/FixtureLibrary/Workspace.db
config=$template
wait_text="Rigwright Studio is already running or still saving its workspace; waiting"
started=$SECONDS
# The test's whole time, below the TIMEOUT that tests/CMakeLists.txt gives it, and how long a
# program waited on may do no work before it counts as stuck (generous: a program that works gets
# some time on a busy machine within seconds, and an fsync of the workspace is not that slow).
budget=1500 stall_bound=120
give_up_at=$((started + budget))

fail() {
  echo "FAILED after $((SECONDS - started)) s: $*"
  local out
  for out in "$home"/*.out; do echo "--- $(basename "$out")"; cat "$out"; done
  echo "--- application log (last 30 lines)"; tail -n 30 "$app_log" 2>/dev/null | tr '\0' '@'
  exit 1
}

# Starts the program as NAME; its output goes to $home/NAME.out.
start() {
  RW_CONFIG=$config "$program" >"$home/$1.out" 2>&1 &
  pid[$1]=$!
}

# Waits for the program NAME to end while it works; fails unless its status is 0.
ended() {
  while_working "$1" stopped "$1" || fail "$1 did not end ($why)"
  wait "${pid[$1]}"
  local status=$?
  unset "pid[$1]"
  [ "$status" -eq 0 ] || fail "$1 ended with status $status, expected 0"
}

# Waits up to SECONDS for COMMAND to succeed; false when it does not.
within() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# The CPU time, in clock ticks, used so far by the main thread of the program NAME; nothing once
# it has ended and been waited for (a program that is ending, or has ended but is not yet waited
# for, still gives its last count). The workspace is read and saved on the main thread, and the
# main thread of an idle program uses none (unlike the sanitizer's and the crash reporter's own
# threads).
main_thread_ticks() {
  local stat fields
  { read -r stat <"/proc/${pid[$1]:-0}/task/${pid[$1]:-0}/stat"; } 2>/dev/null || return 0
  read -ra fields <<<"${stat##*) }"  # from the state on: the name before it may hold spaces
  echo $((fields[11] + fields[12]))
}

# Waits for COMMAND to succeed while the program NAME works towards it; false, with the reason in
# why, when NAME ends without it, does no work for stall_bound seconds or the test's time is up.
why=
while_working() {
  local name=$1
  shift
  local ticks last=none idle_since=$SECONDS
  until "$@"; do
    ticks=$(main_thread_ticks "$name")
    if [ -z "$ticks" ]; then
      "$@" && return 0
      why="$name ended"
      return 1
    fi
    [ "$ticks" = "$last" ] || { last=$ticks; idle_since=$SECONDS; }
    if [ $((SECONDS - idle_since)) -ge "$stall_bound" ]; then
      why="$name did no work for $stall_bound s"
      return 1
    fi
    if [ "$SECONDS" -ge "$give_up_at" ]; then
      why="the test's $budget s are up"
      return 1
    fi
    sleep 0.1
  done
}

logged() { { tr -d '\r' <"$app_log"; } 2>/dev/null | grep -aqF -- "$1"; }
# The number of the first log line that holds TEXT; nothing when none does.
log_line() { { tr -d '\r' <"$app_log"; } 2>/dev/null | grep -anF -m1 -- "$1" | cut -d: -f1; }
says_it_waits() { grep -qF "$wait_text" "$home/$1.out"; }
# Starts the program as "first" on a workspace of every real fixture (reading and saving it takes
# seconds); count is their number.
start_on_the_real_fixtures() {
  mkdir -p "$(dirname "$workspace")"
  count=$(timeout --foreground $((give_up_at - SECONDS)) "$make_workspace" "$config" "$workspace" "$fixtures") ||
    fail "no workspace of the real fixtures (status $?)"
  start first
}
# Whether the program NAME has ended.
stopped() { ! kill -0 "${pid[$1]}" 2>/dev/null; }
# A program that waited for another: its log says so, and it has shown its window.
shown_after_waiting() { logged "Start-up: waited for another program" && logged "Start-up: main window shown"; }
# The number of fixtures in the workspace file (its second 32-bit field).
workspace_count() { od -An -tu4 -j4 -N4 "$workspace" 2>/dev/null | tr -d ' ' || echo none; }

case $mode in
  exit-save)
    start_on_the_real_fixtures
    while_working first logged "Start-up: main window shown" || fail "no window of the first program ($why)"
    # The workspace lives on in the first program's memory only.
    rm -f "$workspace"
    kill -TERM "${pid[first]}"
    while_working first logged "Shut-down: saving the workspace" ||
      fail "the first program did not start its exit save ($why)"
    start second
    ended first
    [ "$(workspace_count)" = "$count" ] || fail "the first program's exit save holds $(workspace_count) fixtures, not $count"
    # A start that did not wait has long shown its window; one that waited shows it once it has
    # read the whole workspace.
    while_working second shown_after_waiting ||
      fail "the second start did not wait for the first program's exit save, or showed no window ($why)"
    kill -TERM "${pid[second]}"
    ended second
    [ "$(workspace_count)" = "$count" ] ||
      fail "the workspace left at the end holds $(workspace_count) fixtures, not the $count the first program saved"
    says_it_waits second || fail "the second start did not say that it waits"
    shown_after_waiting || fail "the second start did not wait for the first program's exit save"
    ;;
  beside)
    mkdir "$home/standins"
    standins_start "$home/standins" "$template" || fail "the stand-ins did not start"
    config=$standins_config
    ln -s "$here/scripted_browser.py" "$home/bin/xdg-open"
    export RW_BROWSER_LOG=$home/browser.log RW_BROWSER_CA=${standins_ca[account]}
    mkdir -p "$(dirname "$workspace")"
    # A few fixtures are enough here: nothing waits for a save.
    "$make_workspace" "$config" "$workspace" "$fixtures/uking" >/dev/null || fail "no workspace to start with"

    start first
    within 30 logged "Sign-in: signed in as" || fail "the first program did not sign in"
    within 20 logged "Cloud connection: the server answers" || fail "the first program's cloud library did not connect"
    copies() { find "$data/FixtureLibrary" -name ltcloud.db | sort; }
    within 20 test "$(copies | wc -l)" -eq 2 || fail "the first program did not download both library copies"
    snapshot() { sha256sum "$workspace" $(copies); }
    before=$(snapshot)
    cp "$app_log" "$home/first-log"

    # The second start: it waits, or (without the lock) cuts the log and starts beside the first.
    log_cut() { ! cmp -s -n "$(stat -c %s "$home/first-log")" "$home/first-log" "$app_log"; }
    second_settled() { says_it_waits second || log_cut; }
    start second
    within 20 second_settled || fail "the second start neither waits nor starts"
    # It tries the lock again a few times meanwhile.
    sleep 1
    log_cut && fail "a start beside the running program cut its log"
    [ "$(tr -cd '\0' <"$app_log" | wc -c)" -eq 0 ] || fail "NUL bytes in the running program's log"
    [ "$(snapshot)" = "$before" ] || fail "a start beside the running program changed its workspace or library copies"
    kill -0 "${pid[second]}" 2>/dev/null || fail "the second start did not wait"
    says_it_waits second || fail "the second start did not say that it waits"
    ! ls -l "/proc/${pid[second]}/fd" | grep -qF "$data" || fail "the waiting start holds files of the user's data open"

    # A third start, ended the moment it says that it waits (its output read through a pipe, so
    # the signal follows the line at once): from then on a signal ends the wait as Quit does,
    # with status 0 and nothing written.
    mkfifo "$home/third.pipe"
    RW_CONFIG=$config "$program" >"$home/third.pipe" 2>&1 &
    pid[third]=$!
    exec {third_out}<"$home/third.pipe"
    IFS= read -r -t 20 -u "$third_out" first_line
    [ "$first_line" = "$wait_text" ] || fail "the third start did not say first that it waits: $first_line"
    kill -TERM "${pid[third]}"
    ended third
    { echo "$first_line"; cat <&"$third_out"; } >"$home/third.out"
    exec {third_out}<&-
    grep -q "stopped waiting" "$home/third.out" || fail "the third start did not say that it stopped waiting"
    log_cut && fail "a start ended while it waited cut the running program's log"

    kill -TERM "${pid[first]}"
    ended first
    within 30 shown_after_waiting || fail "the second start did not go on once the first program ended"
    kill -TERM "${pid[second]}"
    ended second
    ;;
  early-signal)
    start_on_the_real_fixtures
    # The signal comes while the window still reads the workspace, before the event loop runs.
    while_working first logged "Start-up: main window" || fail "the program did not come to its window ($why)"
    kill -TERM "${pid[first]}"
    while_working first stopped first ||
      fail "a termination signal taken during start-up did not end the program ($why)"
    ended first
    logged "Start-up: main window shown" || fail "the program ended before its window was up"
    signal_line=$(log_line "Termination signal: closing the program")
    if [ -z "$signal_line" ] || [ "$signal_line" -gt "$(log_line "Start-up: main window shown")" ]; then
      fail "the signal was taken once the window was up, not during start-up (the workspace was read too fast for this test)"
    fi
    [ "$(workspace_count)" = "$count" ] || fail "the workspace saved at the end holds $(workspace_count) fixtures, not $count"
    ;;
  killed)
    start first
    within 30 logged "Start-up: main window shown" || fail "no window of the first program"
    kill -KILL "${pid[first]}"
    wait "${pid[first]}" 2>/dev/null
    unset "pid[first]"
    [ -f "$data/Rigwright.lock" ] || fail "the killed program left no lock: nothing kept a second start off its data"
    rm -f "$app_log"
    start second
    within 30 logged "Start-up: main window shown" || fail "the start after a killed program showed no window"
    kill -TERM "${pid[second]}"
    ended second
    ! says_it_waits second || fail "the start after a killed program waited for it"
    [ -f "$workspace" ] || fail "the start after a killed program saved no workspace"
    [ ! -e "$data/Rigwright.lock" ] || fail "the lock is still there after a normal exit"
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
echo "passed in $((SECONDS - started)) s"
