#!/usr/bin/env bash
# The program end to end against the loopback stand-ins (account service, cloud fixture server,
# update notification), in a temporary home, with a scripted browser installed as xdg-open:
#   1. it starts with nobody signed in, opens the sign-in page, and the browser's visit signs the
#      stand-in's user in; the window shows the e-mail and connects the cloud library, which
#      answers and synchronises fixtures added on the server after the connection;
#   2. "Change User", chosen from the Cloud menu, signs another account in;
#   3. "Change User" again with the account service giving identity tokens a wrong nonce: the
#      sign-in fails, the program says so, and once the message is closed it saves the workspace
#      and ends with exit code 1.
# It runs in a real X server (Xvfb) and drives the menus and the message box with xdotool. Without
# Xvfb or xdotool it runs step 1 on the offscreen platform and reports the rest as not run (exit
# code 77, which CTest counts as skipped).
#
# Usage: EndToEndTest.sh PROGRAM CONFIG [SCREENSHOT_FOLDER]
#   CONFIG is the deployment configuration the stand-ins' configuration is made from. With a
#   screenshot folder (and ImageMagick's "import"), the screen is saved there at each step.
set -uo pipefail
program=$1 template=$2 screens=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# In a sanitizer build, leaks that Qt keeps until exit are not ours to report.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan-qt.supp

home=$(mktemp -d)
program_pid= xvfb_pid=
source "$repo/tools/standins/standins.sh"
cleanup() {
  if [ -n "$program_pid" ]; then kill -KILL "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; fi
  standins_stop
  if [ -n "$xvfb_pid" ]; then kill -TERM "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$home"
}
trap cleanup EXIT

export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
mkdir -m 700 "$XDG_RUNTIME_DIR" "$home/standins"
mkdir "$home/bin"
ln -s "$here/scripted_browser.py" "$home/bin/xdg-open"
export PATH=$home/bin:$PATH RW_BROWSER_LOG=$home/browser.log
app_log=$XDG_DATA_HOME/VelmoraCo/Rigwright/Logs/AppLog.txt
workspace=$XDG_DATA_HOME/VelmoraCo/FixtureLibrary/Workspace.db
started=$SECONDS

# What went wrong, with what the program, the browser and the stand-ins left behind; exit 1.
fail() {
  echo "FAILED after $((SECONDS - started)) s: $*"
  echo "--- program output"; cat "$home/out" 2>/dev/null
  echo "--- application log (last 40 lines)"; tail -n 40 "$app_log" 2>/dev/null
  echo "--- browser"; cat "$RW_BROWSER_LOG" 2>/dev/null
  for err in "$home"/standins/*.err; do [ -s "$err" ] && { echo "--- $(basename "$err")"; cat "$err"; }; done
  exit 1
}

# Waits up to SECONDS for COMMAND to succeed; fails with DESCRIPTION when it does not, or when
# the program has ended meanwhile.
wait_for() {
  local description=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended while waiting for: $description"
    [ "$SECONDS" -lt "$deadline" ] || fail "no $description within $seconds s"
    sleep 0.1
  done
}

# Whether the application log holds the text, in at least COUNT lines (default 1).
logged() { [ "$({ tr -d '\r' <"$app_log"; } 2>/dev/null | grep -cF -- "$1")" -ge "${2:-1}" ]; }

# The fixtures of a local database copy (0 while there is none).
fixture_count() {
  python3 - "$1" <<'EOF' 2>/dev/null || echo 0
import sqlite3, sys
print(sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True).execute("select count(*) from fixture").fetchone()[0])
EOF
}
has_fixtures() { [ "$(fixture_count "$1")" -eq "$2" ]; }

screenshot() {
  [ -n "$screens" ] && [ -n "${DISPLAY:-}" ] && command -v import >/dev/null || return 0
  mkdir -p "$screens" && import -window root "$screens/$1.png" || echo "no screenshot $1"
}

# A display: Xvfb on the first free display number (it writes the number once it accepts
# connections), else the offscreen platform.
with_x=false
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$home/display" 2>"$home/xvfb.err" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$home/display" ] && break; sleep 0.1; done
  [ -s "$home/display" ] || { cat "$home/xvfb.err"; echo "FAILED: Xvfb did not start within 10 s"; exit 1; }
  export DISPLAY=:$(tr -d '\n' <"$home/display") QT_QPA_PLATFORM=xcb
  with_x=true
else
  export QT_QPA_PLATFORM=offscreen
  echo "no Xvfb or xdotool: running on the offscreen platform"
fi

standins_start "$home/standins" "$template" || fail "the stand-ins did not start"
export RW_BROWSER_CA=${standins_ca[account]}
send() {
  local answer
  answer=$(standin_send "$1" "$2") || fail "$1 did not answer"
  [ "$answer" = ok ] || fail "$1 refused $2: $answer"
}
cloud_port=${standin_port[cloud_server.py]}
# Three fixtures on the server before the program starts (they come with the downloaded database);
# two more are added once the cloud library is connected, for the synchronisation to fetch. Each
# is a dimmer of its own GUID and name.
seed() {
  python3 - "$repo/tests/data/json/minimal.json" "$@" <<'EOF'
import json, sys, uuid
template = json.load(open(sys.argv[1], encoding="utf-8"))
records = []
for number in map(int, sys.argv[2:]):
    guid = "{" + str(uuid.uuid4()).upper() + "}"
    definition = dict(template, Id=guid, Name="Dimmer %d" % number)
    records.append({"GUID": guid, "Name": definition["Name"], "Manufacturer": 1, "Class": 1,
                    "Definition": json.dumps(definition), "Format": 0, "Version": 1})
print(json.dumps({"manufacturers": [[1, "Generic"]], "classes": [[1, "Dimmer"]], "fixtures": records}))
EOF
}
send cloud_server.py "$(seed 1 2 3)"

# 1. Start, sign in through the browser, connect and synchronise the cloud library.
RW_CONFIG=$standins_config "$program" >"$home/out" 2>&1 &
program_pid=$!
wait_for "main window" 20 logged "Start-up: main window shown"
wait_for "sign-in of tester@example.com" 20 logged "Sign-in: signed in as tester@example.com"
grep -q "^opened https://127.0.0.1:${standin_port[account_service.py]}/oauth2/auth$" "$RW_BROWSER_LOG" ||
  fail "the browser was not sent to the account service's sign-in page"
grep -q "^shown 200 https://127.0.0.1:${standin_port[account_service.py]}/signed-in " "$RW_BROWSER_LOG" ||
  fail "the browser did not end on the confirmation page"
wait_for "cloud library connection" 10 logged "Cloud library: connecting to Public at 127.0.0.1:$cloud_port"
wait_for "answer of the cloud server" 10 logged "Cloud connection: the server answers"
active_db=$XDG_DATA_HOME/VelmoraCo/FixtureLibrary/127.0.0.1:$cloud_port/Schema2/ltcloud.db
production_db=$XDG_DATA_HOME/VelmoraCo/FixtureLibrary/localhost:$cloud_port/Schema2/ltcloud.db
has_fixtures "$active_db" 3 || fail "the downloaded Public library holds $(fixture_count "$active_db") fixtures, not 3"
has_fixtures "$production_db" 3 || fail "the downloaded Production library holds $(fixture_count "$production_db") fixtures, not 3"
send cloud_server.py "$(seed 4 5)"
wait_for "synchronisation of the two new fixtures (Public)" 15 has_fixtures "$active_db" 5
wait_for "synchronisation of the two new fixtures (Production)" 15 has_fixtures "$production_db" 5
screenshot 1-signed-in-and-synchronised

if ! $with_x; then
  kill -TERM "$program_pid"
  wait "$program_pid"
  status=$?
  program_pid=
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM, expected 0"
  echo "NOT RUN: \"Change User\" and the wrong nonce need Xvfb and xdotool"
  exit 77
fi

# Chooses "Change User", the last entry of the Cloud menu: a click opens the File menu, the Right
# key moves to the Cloud menu, End selects its last entry and Return triggers it. A busy machine
# may swallow a key while a menu opens, so it tries again (after closing any open menu) until the
# program notes the COUNTth "Change User"; the menus are disabled from then on, so a late key
# cannot choose it twice.
change_user() {
  local count=$1 window attempt
  window=$(xdotool search --onlyvisible --name '^Lumatide Rigwright Studio$' | head -n 1)
  [ -n "$window" ] || fail "no visible main window"
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$window" mousemove --window "$window" 12 10 click 1 sleep 0.3 \
      key Right sleep 0.3 key End sleep 0.2 key Return || fail "xdotool could not drive the menus"
    for _ in $(seq 50); do logged "Change User: signing out and signing in again" "$count" && return 0; sleep 0.1; done
    echo "\"Change User\" not chosen on attempt $attempt; trying again"
    xdotool key Escape sleep 0.1 key Escape
  done
  fail "\"Change User\" could not be chosen from the Cloud menu"
}

# 2. "Change User" to another account of the account service.
send account_service.py '{"user": {"sub": "user-0002", "email": "other@example.com"}}'
change_user 1
wait_for "sign-in of other@example.com" 20 logged "Sign-in: signed in as other@example.com"
[ "$(grep -c '^opened ' "$RW_BROWSER_LOG")" -eq 2 ] || fail "the browser was not opened a second time"
wait_for "second cloud library connection" 10 logged "Cloud library: connecting to Public at 127.0.0.1:$cloud_port" 2
screenshot 2-changed-user

# 3. "Change User" with a wrong nonce in the identity token: exit code 1 after saving the workspace.
rm -f "$workspace"
send account_service.py '{"faults": ["wrong-nonce"]}'
change_user 2
wait_for "failed sign-in" 20 logged "Sign-in: failed; the program ends with exit code 1"
box=
find_box() { box=$(xdotool search --onlyvisible --name '^Velmora Profile$' | head -n 1); [ -n "$box" ]; }
wait_for "\"Unable to login\" message box" 10 find_box
screenshot 3-unable-to-login
# OK closes the box; tried again while the program still runs, in case the key went elsewhere.
for attempt in 1 2 3; do
  xdotool windowfocus --sync "$box" key Return 2>/dev/null
  for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break 2; sleep 0.1; done
  echo "the program still runs after OK on attempt $attempt"
  find_box || fail "the program neither ended nor shows its message box"
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end when its message box was closed"
wait "$program_pid"
status=$?
program_pid=
[ "$status" -eq 1 ] || fail "exit status $status after the failed sign-in, expected 1"
logged "Sign-in: saving the workspace before the program ends" || fail "no line for the workspace saved"
[ -f "$workspace" ] || fail "the workspace was not saved before the program ended"
! logged "Shut-down: saving the workspace" || fail "the ordinary shut-down ran after the failed sign-in"
echo "passed in $((SECONDS - started)) s"
