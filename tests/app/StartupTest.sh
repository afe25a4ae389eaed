#!/usr/bin/env bash
# Runs the program in a temporary home. "starts": with the given configuration it starts, shuts
# down and exits 0. "bad-config": with RW_CONFIG naming a missing file it exits non-zero and says
# why on stderr and in the boot log.
set -uo pipefail
program=$1 mode=$2 config=${3:-}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

case $mode in
  starts)
    RW_CONFIG=$config "$program" >"$home/out" 2>&1
    status=$?
    cat "$home/out"
    [ "$status" -eq 0 ] || { echo "exit status $status, expected 0"; exit 1; }
    [ -f "$XDG_DATA_HOME/VelmoraCo/Rigwright/trace.ini" ] || { echo "no trace.ini written at exit"; exit 1; }
    ;;
  bad-config)
    RW_CONFIG=$home/missing.conf "$program" >"$home/out" 2>&1
    status=$?
    cat "$home/out"
    [ "$status" -ne 0 ] || { echo "exit status 0, expected a failure"; exit 1; }
    grep -q "could not go on: .*missing.conf" "$home/out" || { echo "no reason on stderr"; exit 1; }
    grep -q "ERROR, bootlog, Rigwright Studio could not go on" "$XDG_DATA_HOME/VelmoraCo/Rigwright/Logs/BootLog.txt" ||
      { echo "no reason in the boot log"; exit 1; }
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
