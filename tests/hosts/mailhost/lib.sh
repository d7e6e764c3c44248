# What the mailhost suites share, sourced with: MAILHOST STANDIN EXAMPLES_DIR.
# Starts the stand-in on the development build's port with the sample seed
# (the suites hold ctest's standin_port lock) and ends it on exit.
set -uo pipefail
mailhost=$1 standin=$2 examples=$3
# VELKOR_TEST_PORT: only for a build whose VELKOR_BASE_URL names another port.
port=${VELKOR_TEST_PORT:-18643}
work=$(mktemp -d)
failures=0 passes=0
# shellcheck source=../../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/checks.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shellcheck source=../../../examples/standin-lib.sh
source "$examples/standin-lib.sh"
trap 'stop_standin; rm -rf "$work"' EXIT
# A suite may set `seed` to a seed file of its own before it sources this.
start_standin "$standin" "$port" "${seed:-$examples/seed.json}" "$work/standin.log" || exit 1

control() {
  python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
    "http://127.0.0.1:$port/_standin/$1"
}
post() {
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=sys.argv[2].encode(), headers={"Content-Type": "application/json"}), timeout=5).read()' \
    "http://127.0.0.1:$port/_standin/$1" "$2"
}

# No controlling terminal: mailhost must never wait for input it cannot get.
state=$work/state
host() { setsid "$mailhost" --state "$state" --keychain file "$@" </dev/null; }
# Standard input stays the caller's, for --password-stdin.
login_as() { setsid "$mailhost" --state "$state" --keychain file login "$@"; }
sign_in() {  # [STATE]
  echo "Sommer2026!" | setsid "$mailhost" --state "${1:-$state}" --keychain file \
    login --email anna.berg@velkor-demo.de --password-stdin --code 246810 >/dev/null
}

