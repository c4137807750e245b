#!/usr/bin/env bash
# scripts/skipped-tests.py on the JUnit report of a real ctest run, in a place whose path holds a
# space: a script that exits 77 saying "SKIPPED: why", a GoogleTest case skipped with a message
# (as gtest_discover_tests registers it), a skip without any reason said; the tests that ran, passed
# or failed, are not listed.
#
#   skipped-tests-test.sh SOURCE_DIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
lister=$1/scripts/skipped-tests.py

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project="$work/a project"
mkdir -p "$project"
cat > "$project/CMakeLists.txt" << 'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME by_code COMMAND sh -c "echo starting; echo 'SKIPPED: xterm is not installed'; exit 77")
set_tests_properties(by_code PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Suite.ByGoogleTest COMMAND printf "%s\n" "[ RUN      ] Suite.ByGoogleTest"
  "/src/a b/Test.cpp:12: Skipped" "the superuser may write" "into any directory"
  "[  SKIPPED ] Suite.ByGoogleTest (0 ms)")
set_tests_properties(Suite.ByGoogleTest PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME silent COMMAND sh -c "exit 77")
set_tests_properties(silent PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME passes COMMAND sh -c "echo 'skipped: nothing, this one ran'")
add_test(NAME fails COMMAND sh -c "exit 1")
CMAKE
cmake -S "$project" -B "$project/build" > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
ctest --test-dir "$project/build" --output-junit results.xml > "$work/ctest.log" 2>&1 || true

said=$("$lister" "one=$project/build/results.xml" "two=$work/never written.xml")
expected="Skipped, 3 in all:
  one  by_code: xterm is not installed
  one  Suite.ByGoogleTest: the superuser may write into any directory
  one  silent: SKIP_RETURN_CODE=77"
if [[ $said != "$expected" ]]; then
  printf 'FAILED: the list is\n%s\ninstead of\n%s\n' "$said" "$expected"
  exit 1
fi
[[ $("$lister" "none=$work/never written.xml") == "No test was skipped." ]] || { echo "FAILED: a missing report"; exit 1; }
echo "PASSED: each skipped test is listed with its reason, and only those"
