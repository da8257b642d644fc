#!/usr/bin/env bash
# Builds and runs every test suite; exits non-zero if any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
scripts/build.sh || exit 1

failed=()
run_suite() {
  local name=$1; shift
  echo "=== $name"
  "$@" || failed+=("$name")
}

run_suite "host (ctest)" ctest --test-dir build --output-on-failure -j2
run_suite "front-end rules (node --test)" node --test tests/frontend/
if [ -d tests/e2e ]; then
  run_suite "pages end to end (chromium)" node --test --test-concurrency=1 tests/e2e/
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
