#!/usr/bin/env bash
# Runs the commands of the README's local-server steps as the README writes them (the lines
# of its sh blocks that start, check or stop the servers), on a loopback address and in a
# folder of this run's own, so that a change to the script or the README cannot leave them apart.
set -euo pipefail
top=$1
cd "$top"

missing() {
  if [[ -n "${ZELTO_TEST_SERVERS_REQUIRED:-}" ]]; then echo "$1" >&2; exit 1; fi
  echo "skipped: $1"; exit 77
}
[[ $(id -u) -eq 0 ]] || missing "the servers need root (ports 110 and 25)"
[[ -x /usr/sbin/dovecot ]] || missing "dovecot is not installed"
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || missing "aiosmtpd is not installed"

mapfile -t steps < <(awk '/^ *```/ { fence = !fence; next }
                          fence { sub(/^ +/, "") }
                          fence && /^(\.\/zelto servers|tools\/check-local-servers\.py)/ { sub(/ +#.*/, ""); print }' README.md)
[[ ${#steps[@]} -ge 3 ]] || { echo "the README names no start, check and stop steps" >&2; exit 1; }
printf 'README step: %s\n' "${steps[@]}"
[[ ${steps[0]} == "./zelto servers start" && ${steps[-1]} == "./zelto servers stop" ]] ||
  { echo "the README's steps should start with the start and end with the stop" >&2; exit 1; }

export ZELTO_SERVERS_ADDRESS=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 2))
export ZELTO_SERVERS_DIR
ZELTO_SERVERS_DIR=$(mktemp -d /tmp/zelto-readme.XXXXXX)
chmod 755 "$ZELTO_SERVERS_DIR"
trap './zelto servers stop >/dev/null 2>&1 || true; rm -rf "$ZELTO_SERVERS_DIR"' EXIT
for step in "${steps[@]}"; do
  echo "== $step"
  eval "$step"
done
