# What the journal suites share, sourced with: MAILHOST SENDMAIL STANDIN
# EXAMPLES_DIR. A home and state folder of their own, the stand-in on the
# development build's port (the suites hold ctest's standin_port lock), and
# helpers that read the journal through `history --json`.
set -uo pipefail
mailhost=$1 sendmail=$2 standin=$3 examples=$4
port=18643
work=$(mktemp -d)
state=$work/state
failures=0 passes=0
# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
export HOME=$work/home
mkdir -p "$HOME" "$work/rec" "$work/mails"
# What the suites' real sendmail (delivering-sendmail) took.
export RECORDER_DIR=$work/rec
# shellcheck source=../../examples/standin-lib.sh
source "$examples/standin-lib.sh"
cleanup() { stop_standin; rm -rf "$work"; }
trap cleanup EXIT

control() {
  python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
    "http://127.0.0.1:$port/_standin/$1"
}
post() {
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=sys.argv[2].encode(), headers={"Content-Type": "application/json"}), timeout=5).read()' \
    "http://127.0.0.1:$port/_standin/$1" "$2"
}
# The number of comments the service holds, or those at one contact.
comments() {  # [CONTACT-ID]
  control comments | python3 -c 'import json, sys
c = json.load(sys.stdin); k = sys.argv[1] if len(sys.argv) > 1 else None
print(len([x for x in c if k is None or str(x["customer_id"]) == k]))' "$@"
}

# Both hosts share one state folder, and so one journal and one session.
mh() { setsid "$mailhost" --state "$state" --keychain file "$@" </dev/null; }
vs() { setsid "$sendmail" --state "$state" --keychain file "$@"; }
sign_in() {
  echo "Sommer2026!" | setsid "$mailhost" --state "$state" --keychain file \
    login --email anna.berg@velkor-demo.de --password-stdin --code 246810 >/dev/null
}
journal_file=$state/data/velkor-mail/journal.sqlite
# SQL over the journal file, one row a line, columns split by "|".
sql() { python3 -c 'import sqlite3, sys
for row in sqlite3.connect(sys.argv[1]).execute(sys.argv[2]): print("|".join(str(v) for v in row))' "$journal_file" "$1"; }

# "address=state …" of the newest entry with SUBJECT, then "open" or "done".
recipients_of() {  # SUBJECT
  mh history --json --limit 0 | python3 -c 'import json, sys
for e in json.load(sys.stdin):
    if e["subject"] == sys.argv[1]:
        print(" ".join(r["address"] + "=" + r["state"] for r in e["recipients"]), "open" if e["open"] else "done")
        break' "$1"
}

# A message with its own Message-ID.
mail() {  # FILE SUBJECT TO [CC]
  printf '%s\r\n' "From: Anna Berg <anna.berg@velkor-demo.de>" "To: $3" ${4:+"Cc: $4"} "Subject: $2" \
    "Message-ID: <$(basename "$1" .eml)@velkor-demo.de>" "MIME-Version: 1.0" "Content-Type: text/plain; charset=utf-8" \
    "" "Guten Tag," "" "anbei die Unterlagen." > "$1"
}

