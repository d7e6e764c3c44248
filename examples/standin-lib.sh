# Starting velkor-standin for the demo and the end-to-end tests, sourced by
# both. start_standin notices at once when the port is taken or the stand-in
# ends early, and says so in one German line on stderr.
#
#   start_standin STANDIN PORT SEED LOG   sets standin_pid; 0 when it answers
#   stop_standin                          ends it (if it was started)

standin_pid=

# Whether something accepts connections on 127.0.0.1:PORT.
port_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# "PID (NAME)" of the process that listens on PORT, when ss can tell.
port_holder() {
  command -v ss >/dev/null || return 0
  ss -Hltnp "sport = :$1" 2>/dev/null | sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\).*/\2 (\1)/p' | head -1
}

start_standin() {
  local standin=$1 port=$2 seed=$3 log=$4
  if port_answers "$port"; then
    local holder
    holder=$(port_holder "$port")
    if [ -n "$holder" ]; then
      echo "Port $port ist schon belegt, von Prozess $holder; läuft noch ein velkor-standin? Beenden mit: kill ${holder%% *}" >&2
    else
      echo "Port $port ist schon belegt; läuft noch ein velkor-standin? Finden mit: ss -ltnp 'sport = :$port'" >&2
    fi
    return 1
  fi
  "$standin" --port "$port" --seed "$seed" >"$log" 2>&1 &
  standin_pid=$!
  local _
  for _ in $(seq 200); do
    if ! kill -0 "$standin_pid" 2>/dev/null; then
      wait "$standin_pid" 2>/dev/null
      standin_pid=
      local reason
      reason=$(grep -v '^\s*$' "$log" | tail -1)
      echo "velkor-standin konnte nicht starten${reason:+: ${reason#velkor-standin: }}" >&2
      return 1
    fi
    port_answers "$port" && return 0
    sleep 0.05
  done
  echo "velkor-standin antwortet nach 10 s nicht auf Port $port." >&2
  stop_standin
  return 1
}

stop_standin() {
  [ -n "$standin_pid" ] || return 0
  kill "$standin_pid" 2>/dev/null
  wait "$standin_pid" 2>/dev/null
  standin_pid=
}
