# Sourced by the scripts that start omk-relay on port 0: relay_port LOG PID prints the port the relay
# announces in LOG ("listening on http://127.0.0.1:PORT"), waiting at most ten seconds while PID
# lives; nothing when it never says.
relay_port() {
  local log=$1 pid=$2 port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  printf '%s' "$port"
}
