# Starts the loopback stand-in services of this folder on free ports, with a deployment
# configuration that points the program at them. Sourced by bash scripts (scripts/run and the
# end-to-end tests), not run:
#
#   source tools/standins/standins.sh
#   standins_start FOLDER TEMPLATE   starts every stand-in; FOLDER (made by the caller, owner-only)
#                                    receives their certificates, their output and the generated
#                                    configuration $standins_config, a copy of the TEMPLATE
#                                    configuration pointed at the stand-ins; sets
#                                    standin_port[<name>] and standins_ca[<service>]. A stand-in's
#                                    name is its script's, except the second cloud fixture server,
#                                    "cloud_server.py:production" (see below)
#   standin_send NAME COMMAND        sends one command line to a stand-in and prints its answer
#   standins_stop                    stops them all (call it from the caller's EXIT trap)
#
# Each stand-in's standard input stays open (a stand-in stops at its end) while the sourcing shell
# lives, so the stand-ins also stop when that shell is killed. The functions must not be called in
# a subshell: the open inputs and the process ids stay with the calling shell.

standins_source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
standins_folder=
standins_config=
standins_pids=()
declare -gA standin_port=() standin_input=() standins_ca=()

# Starts one stand-in, NAME, running SCRIPT with the ARGUMENTS; its "ready <port>" line is
# awaited by standins_await.
standins_launch() {
  local name=$1 script=$2
  shift 2
  local fifo=$standins_folder/$name.in
  mkfifo "$fifo"
  python3 -u "$standins_source/$script" --port 0 "$@" <"$fifo" >"$standins_folder/$name.out" \
    2>"$standins_folder/$name.err" &
  standins_pids+=($!)
  local keep
  exec {keep}>"$fifo"  # holds the stand-in's input open
  standin_input[$name]=$keep
}

# Waits up to 10 s for a stand-in's ready line and sets standin_port[NAME].
standins_await() {
  local name=$1 out=$standins_folder/$1.out
  for _ in $(seq 100); do
    if grep -q '^ready ' "$out"; then
      standin_port[$name]=$(sed -n 's/^ready //p' "$out" | head -n 1)
      return 0
    fi
    sleep 0.1
  done
  echo "stand-ins: $name did not start within 10 s:" >&2
  cat "$standins_folder/$name.err" >&2
  return 1
}

# Inserts "key = value" at the top of a section of the generated configuration.
standins_set_config_value() {
  sed -i "/^\[$1\]/a $2 = $3" "$standins_config"
}

standins_start() {
  standins_folder=$1
  standins_config=$standins_folder/rigwright.conf
  cp "$2" "$standins_config"
  local names=() standin name port
  for standin in "$standins_source"/*.py; do
    [ -e "$standin" ] || continue
    name=$(basename "$standin")
    case $name in
      account_service.py)
        standins_launch "$name" "$name" --client-id rigwright-studio-dev --cert-out "$standins_folder/account-ca.pem" ;;
      update_service.py)
        standins_launch "$name" "$name" --cert-out "$standins_folder/update-ca.pem" ;;
      cloud_server.py)
        # Two servers, as a deployment has them: "Public" and "Dev" on one, "Production" on one of
        # its own. The program only reads "Production" while another server is active, so a
        # fixture transferred to "Public" does not come back as a production fixture.
        standins_launch "$name" "$name" --cert-out "$standins_folder/cloud-ca.pem"
        standins_launch "$name:production" "$name" --cert-out "$standins_folder/production-cloud-ca.pem"
        names+=("$name:production")
        ;;
      standin_support.py)
        continue ;;  # the stand-ins' shared module
      *)
        echo "stand-ins: no start rule for $name; not started" >&2
        continue ;;
    esac
    names+=("$name")
  done
  for name in "${names[@]}"; do
    standins_await "$name" || return 1
  done
  for name in "${names[@]}"; do
    port=${standin_port[$name]}
    case $name in
      account_service.py)
        # The configuration names the stand-in's usual port; point it at the one it got.
        sed -i "s|https://127.0.0.1:47443|https://127.0.0.1:$port|g" "$standins_config"
        standins_ca[account]=$standins_folder/account-ca.pem
        standins_set_config_value account extra_ca_file "${standins_ca[account]}"
        echo "stand-ins: account service on https://127.0.0.1:$port"
        ;;
      update_service.py)
        standins_ca[update]=$standins_folder/update-ca.pem
        standins_set_config_value update extra_ca_file "${standins_ca[update]}"
        standins_set_config_value update notification_host "127.0.0.1:$port"
        echo "stand-ins: update notification on https://127.0.0.1:$port"
        ;;
      cloud_server.py)
        # One file trusts both servers' certificates.
        standins_ca[cloud]=$standins_folder/cloud-servers-ca.pem
        cat "$standins_folder/cloud-ca.pem" "$standins_folder/production-cloud-ca.pem" >"${standins_ca[cloud]}"
        standins_set_config_value cloud extra_ca_file "${standins_ca[cloud]}"
        # Each stand-in takes the database user that the configuration names for "Public" and
        # "Dev" (the stand-in's own) and answers a write without it with 401; the program opens
        # "Production" beside the active server without a user, for reading only.
        printf '[FixtureCloudServers]\nHost0 = 127.0.0.1:%s\nHost1 = 127.0.0.1:%s\nHost2 = 127.0.0.1:%s\n' \
          "${standin_port[$name:production]}" "$port" "$port" >>"$standins_config"
        echo "stand-ins: cloud fixture server \"Public\" and \"Dev\" on https://127.0.0.1:$port"
        echo "stand-ins: cloud fixture server \"Production\" on https://127.0.0.1:${standin_port[$name:production]}"
        ;;
    esac
  done
}

# Sends one JSON command line to a stand-in and prints its one-line answer; fails after 10 s.
standin_send() {
  local name=$1 command=$2 out=$standins_folder/$1.out
  local fd=${standin_input[$name]:-}
  [ -n "$fd" ] || { echo "stand-ins: $name is not running" >&2; return 1; }
  local before
  before=$(wc -l <"$out")
  printf '%s\n' "$command" >&"$fd"
  for _ in $(seq 100); do
    if [ "$(wc -l <"$out")" -gt "$before" ]; then
      sed -n "$((before + 1))p" "$out"
      return 0
    fi
    sleep 0.1
  done
  echo "stand-ins: $name did not answer $command within 10 s" >&2
  return 1
}

standins_stop() {
  local pid fd
  for fd in "${standin_input[@]}"; do exec {fd}>&-; done
  for pid in "${standins_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${standins_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  standins_pids=()
  standin_input=()
}
