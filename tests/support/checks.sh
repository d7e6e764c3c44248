# The checks of the shell suites: each counts into the caller's `passes` and
# `failures`, and says what differed; `finish` prints the tally and fails the
# suite when a check failed.
# Sourced with: source "$(dirname "${BASH_SOURCE[0]}")/…/tests/support/checks.sh"

check() {  # NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    printf 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3"
  fi
}

check_contains() {  # NAME NEEDLE HAYSTACK
  if [[ "$3" == *"$2"* ]]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    printf 'FAILED: %s\n--- expected to contain\n%s\n--- actual\n%s\n' "$1" "$2" "$3"
  fi
}

finish() {  # SUITE
  echo "$1: $passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
