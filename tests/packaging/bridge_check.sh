# SPDX-License-Identifier: Apache-2.0
# Sourced by the packaging tests, after scratch.sh: an installed `sdtcard serve` hands over to
# the bridge's executable installed beside it, which then serves.
# expect_installed_bridge SDTCARD BRIDGE READER_PORT [VAR=VALUE...]: starts SDTCARD serve on
# the reader at READER_PORT and any free TCP port, with the variables in its environment;
# fails unless the serving process is BRIDGE's file and answers GET /v1/status with 200.
bridge_pid=""
stop_bridge() { [ -z "$bridge_pid" ] || { kill "$bridge_pid" 2>/dev/null; wait "$bridge_pid" 2>/dev/null; }; }
cleanup_hooks+=(stop_bridge)

expect_installed_bridge() {
  local sdtcard="$1" bridge="$2" reader="$3" listen="" http line i
  shift 3
  # Made before it starts: the shell opens them in the background process, which may come
  # later than the first look below (a missing file would end the test under set -e).
  : >"$scratch/serve.out"
  : >"$scratch/serve.err"
  env "$@" "$sdtcard" serve --port "$reader" --listen-port 0 >"$scratch/serve.out" 2>"$scratch/serve.err" &
  bridge_pid=$!
  # Its address on standard output, once it listens (within 10 s), unless it ended first.
  for ((i = 0; i < 200; i++)); do
    listen=$(sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$scratch/serve.out")
    [ -z "$listen" ] && kill -0 "$bridge_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$listen" ] || fail "$sdtcard serve printed no address: $(cat "$scratch/serve.err")"
  # The same process, now the bridge's file (under a cross build's emulator too, which maps it).
  grep -qF " $(readlink -f "$bridge")" "/proc/$bridge_pid/maps" ||
    fail "$sdtcard serve does not run $bridge"
  exec {http}<>"/dev/tcp/127.0.0.1/$listen"
  printf 'GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$listen" >&"$http"
  read -r -t 20 line <&"$http" || line="(no answer)"
  exec {http}>&-
  [[ "$line" == "HTTP/1.1 200"* ]] || fail "$sdtcard serve answered GET /v1/status with: $line"
  stop_bridge
  bridge_pid=""
}
