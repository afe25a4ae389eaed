#!/usr/bin/env bash
# The program end to end against the loopback stand-ins (account service, cloud fixture servers,
# update notification), in a temporary home, with a scripted browser installed as xdg-open:
#   1. it starts with nobody signed in, opens the sign-in page, and the browser's visit signs the
#      stand-in's user in; the window shows the e-mail and connects the cloud libraries (the
#      active "Public" and the "Production" one beside it), which answer and synchronise fixtures
#      added on the servers after the connection;
#   2. a fixture opened from a file is transferred to the cloud ("Fixture Upload: Done"), changed
#      (a mode duplicated in the workspace tree), transferred again once the synchronisation has
#      brought it back ("Fixture Update: Done": it is not taken for a production fixture), and
#      removed from the cloud ("Fixture Remove: Done"); the "Production" server sees no write;
#   3. "Change User", chosen from the Cloud menu, signs another account in;
#   4. "Change User" again with the account service giving identity tokens a wrong nonce: the
#      sign-in fails, the program says so, and once the message is closed it saves the workspace
#      and ends with exit code 1.
# It runs in a real X server (Xvfb) and drives the menus, the file chooser, the workspace tree and
# the message box with xdotool. Without Xvfb or xdotool it runs step 1 on the offscreen platform
# and reports the rest as not run (exit code 77, which CTest counts as skipped).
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
  screenshot failed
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
# The cloud servers of the generated configuration ("Production" is index 0, "Public" 1) and the
# stand-ins that serve them, found by port; one stand-in may serve both.
server_host() { sed -n "s/^Host$1 *= *//p" "$standins_config" | tail -n 1; }
standin_serving() {
  local name
  for name in "${!standin_port[@]}"; do
    [ "${standin_port[$name]}" = "${1##*:}" ] && { echo "$name"; return 0; }
  done
  return 1
}
production_host=$(server_host 0) public_host=$(server_host 1)
production=$(standin_serving "$production_host") || fail "no stand-in serves Production ($production_host)"
public=$(standin_serving "$public_host") || fail "no stand-in serves Public ($public_host)"
# Three fixtures on the servers before the program starts (they come with the downloaded
# databases); two more are added once the cloud libraries are connected, for the synchronisation to
# fetch. Each is a dimmer of its own GUID and name.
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
seed_servers() {
  local records server
  records=$(seed "$@")
  for server in $(printf '%s\n' "$production" "$public" | sort -u); do send "$server" "$records"; done
}
seed_servers 1 2 3

# 1. Start, sign in through the browser, connect and synchronise the cloud library.
RW_CONFIG=$standins_config "$program" >"$home/out" 2>&1 &
program_pid=$!
wait_for "main window" 20 logged "Start-up: main window shown"
wait_for "sign-in of tester@example.com" 20 logged "Sign-in: signed in as tester@example.com"
grep -q "^opened https://127.0.0.1:${standin_port[account_service.py]}/oauth2/auth$" "$RW_BROWSER_LOG" ||
  fail "the browser was not sent to the account service's sign-in page"
grep -q "^shown 200 https://127.0.0.1:${standin_port[account_service.py]}/signed-in " "$RW_BROWSER_LOG" ||
  fail "the browser did not end on the confirmation page"
wait_for "cloud library connection" 10 logged "Cloud library: connecting to Public at $public_host"
wait_for "answer of the cloud server" 10 logged "Cloud connection: the server answers"
active_db=$XDG_DATA_HOME/VelmoraCo/FixtureLibrary/$public_host/Schema2/ltcloud.db
production_db=$XDG_DATA_HOME/VelmoraCo/FixtureLibrary/$production_host/Schema2/ltcloud.db
has_fixtures "$active_db" 3 || fail "the downloaded Public library holds $(fixture_count "$active_db") fixtures, not 3"
has_fixtures "$production_db" 3 || fail "the downloaded Production library holds $(fixture_count "$production_db") fixtures, not 3"
seed_servers 4 5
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

# 2. Publish a fixture, change it, publish it again and remove it, all through the window.
window=$(xdotool search --onlyvisible --name '^Lumatide Rigwright Studio$' | head -n 1)
[ -n "$window" ] || fail "no visible main window"
# The number of lines of the application log that hold a text; the error lines (the cloud
# commands report refusals so), and a failure with the newest of them when there are more than
# BEFORE.
lines_with() { { tr -d '\r' <"$app_log"; } 2>/dev/null | grep -cF -- "$1" || true; }
errors() { lines_with ", ERROR, "; }
no_new_error() {
  [ "$(errors)" -le "$1" ] && return 0
  fail "$2: $(tr -d '\r' <"$app_log" | grep -F ', ERROR, ' | tail -n 1)"
}
# Chooses the entry DOWNS entries below the first one of the Fixtures menu (a click opens the File
# menu; Right moves on to Cloud, View and Fixtures, whose first entry is then selected), and waits
# until the application log holds one more line with TEXT, which the command writes at once, or a
# new error line. As in change_user, a key that a busy machine swallowed is tried again.
fixtures_menu() {
  local downs=$1 text=$2 attempt keys=() lines errors_before
  for _ in $(seq "$downs"); do keys+=(key Down sleep 0.2); done
  lines=$(lines_with "$text") errors_before=$(errors)
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$window" mousemove --window "$window" 12 10 click 1 sleep 0.3 \
      key Right sleep 0.2 key Right sleep 0.2 key Right sleep 0.3 "${keys[@]}" key Return ||
      fail "xdotool could not drive the menus"
    for _ in $(seq 50); do
      if [ "$(lines_with "$text")" -gt "$lines" ] || [ "$(errors)" -gt "$errors_before" ]; then return 0; fi
      sleep 0.1
    done
    echo "the Fixtures menu entry for \"$text\" not chosen on attempt $attempt; trying again"
    xdotool key Escape sleep 0.1 key Escape
  done
  fail "the Fixtures menu entry for \"$text\" could not be chosen"
}
# The requests a stand-in received, a line each: method, path, and its query and form decoded.
requests_of() {
  local requests
  requests=$(standin_send "$1" '{"requests": true}') || fail "$1 did not answer"
  python3 -c '
import json, sys, urllib.parse
for request in json.loads(sys.stdin.read()):
    fields = urllib.parse.unquote_plus(request["query"] + "&" + request["body"]).replace("\n", " ")
    print(request["method"], request["path"], fields)' <<<"$requests"
}
# Whether a stand-in received a request of METHOD and PATH whose query or form holds every TEXT
# (in any case).
received() {
  local lines text
  lines=$(requests_of "$1" | grep -F "$2 $3 ")
  shift 3
  for text; do lines=$(grep -iF -- "$text" <<<"$lines"); done
  [ -n "$lines" ]
}
# Whether a local copy holds the fixture of a GUID; whether its newest change is its server's
# (both are polled, so they ask sqlite3, which starts faster than Python).
guid_count() { sqlite3 -readonly "$1" "select count(*) from fixture where upper(guid) = '$2'" 2>/dev/null; }
holds_guid() { [ "$(guid_count "$@")" = 1 ]; }
lacks_guid() { [ "$(guid_count "$@")" = 0 ]; }
in_step() {
  local server
  server=$(standin_send "$2" '{"state": true}' | sed -n 's/.*"versionmod": *\([0-9]*\).*/\1/p')
  [ -n "$server" ] && [ "$(sqlite3 -readonly "$1" "select max(modver) from fixture" 2>/dev/null)" = "$server" ]
}

errors_before_step_2=$(errors)
# A fixture file of its own GUID, opened with "Open Fixture..." (Ctrl+O): the chooser takes the
# file's whole path, and the opened fixture becomes the selected node of the workspace tree.
published_guid="{$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')}"
python3 - "$repo/tests/data/json/minimal.json" "$published_guid" "$home/published.json" <<'EOF'
import json, sys
fixture = dict(json.load(open(sys.argv[1], encoding="utf-8")), Id=sys.argv[2], Name="Published Dimmer")
json.dump(fixture, open(sys.argv[3], "w", encoding="utf-8"))
EOF
chooser=
find_chooser() { chooser=$(xdotool search --onlyvisible --name '^Open Fixture$' | head -n 1); [ -n "$chooser" ]; }
no_chooser() { ! find_chooser; }
xdotool windowfocus --sync "$window" key ctrl+o || fail "xdotool could not press Ctrl+O"
wait_for "the file chooser of \"Open Fixture...\"" 10 find_chooser
xdotool windowfocus --sync "$chooser" type --delay 10 "$home/published.json" || fail "xdotool could not type the path"
xdotool key Return
wait_for "the file chooser to close" 10 no_chooser

# "Transfer to Public Cloud", the first entry.
fixtures_menu 0 "Adding next fixture..."
no_new_error "$errors_before_step_2" "the first transfer was refused"
wait_for "\"Fixture Upload: Done\"" 20 logged "Fixture Upload: Done"
received "$public" POST /index.php/fixture/add "guid=$published_guid" "nummodes=1" ||
  fail "the Public server received no fixture/add of $published_guid"
screenshot 2-published
# The synchronisation brings the fixture into the local Public copy. Once the Production copy is in
# step with its server as well, the next transfer is checked against what Production really holds.
wait_for "the published fixture in the local Public copy" 15 holds_guid "$active_db" "$published_guid"
wait_for "the local Production copy in step with its server" 15 in_step "$production_db" "$production"

# The change: the tree has the focus, with the fixture's node selected; Right opens the node, Down
# selects its mode, and the context menu (the Menu key) duplicates it with its second entry.
xdotool windowfocus --sync "$window" key Right sleep 0.3 key Down sleep 0.3 key Menu sleep 0.5 \
  key Down sleep 0.2 key Down sleep 0.2 key Return sleep 0.5 || fail "xdotool could not drive the workspace tree"
screenshot 2-changed
fixtures_menu 0 "Adding next fixture..."
no_new_error "$errors_before_step_2" "the transfer of the changed fixture was refused"
wait_for "\"Fixture Update: Done\"" 20 logged "Fixture Update: Done"
# The definition goes up enciphered; the form says how many modes it has.
received "$public" POST /index.php/fixture/update "guid=$published_guid" "nummodes=2" ||
  fail "the Public server received no fixture/update of $published_guid with two modes"
screenshot 2-updated

# "Remove from Cloud", the entry below "Transfer to Public Cloud" (offered: the user owns the fixture).
fixtures_menu 1 "RemoveFixture Response Received"
no_new_error "$errors_before_step_2" "the remove was refused"
wait_for "\"Fixture Remove: Done\"" 20 logged "Fixture Remove: Done"
received "$public" GET /index.php/fixture/remove "guid=$published_guid" ||
  fail "the Public server received no fixture/remove of $published_guid"
wait_for "the removed fixture gone from the local Public copy" 15 lacks_guid "$active_db" "$published_guid"
screenshot 2-removed
# "Production" is only read: the program, which has no database user for it, tried no write there.
writes=$(requests_of "$production" | grep -E '^[A-Z]+ /index.php/[a-z]+/(add|update|remove) ' | cut -d ' ' -f 1,2 | sort -u)
[ -z "$writes" ] || fail "the Production server received writes: $(tr '\n' ' ' <<<"$writes")"
lacks_guid "$production_db" "$published_guid" || fail "the published fixture came into the local Production copy"

# 3. "Change User" to another account of the account service.
send account_service.py '{"user": {"sub": "user-0002", "email": "other@example.com"}}'
change_user 1
wait_for "sign-in of other@example.com" 20 logged "Sign-in: signed in as other@example.com"
[ "$(grep -c '^opened ' "$RW_BROWSER_LOG")" -eq 2 ] || fail "the browser was not opened a second time"
wait_for "second cloud library connection" 10 logged "Cloud library: connecting to Public at $public_host" 2
screenshot 3-changed-user

# 4. "Change User" with a wrong nonce in the identity token: exit code 1 after saving the workspace.
rm -f "$workspace"
send account_service.py '{"faults": ["wrong-nonce"]}'
change_user 2
wait_for "failed sign-in" 20 logged "Sign-in: failed; the program ends with exit code 1"
box=
find_box() { box=$(xdotool search --onlyvisible --name '^Velmora Profile$' | head -n 1); [ -n "$box" ]; }
wait_for "\"Unable to login\" message box" 10 find_box
screenshot 4-unable-to-login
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
