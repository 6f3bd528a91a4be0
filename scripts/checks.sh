#!/usr/bin/env bash
# Checks beyond the main test run: the core, the posix, sim and sound platform code and their tests
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), then each libFuzzer target
# for a short while over its seed corpus (build-fuzz/). Non-zero on any failure or report.
#   FUZZ_SECONDS  how long each fuzz target runs (default 20)
set -euo pipefail
source "$(dirname "$0")/common.sh"

# clang for libFuzzer; libclang-rt-14-dev holds the fuzzer and sanitizer runtimes of clang 14.
ensure_packages clang libclang-rt-14-dev

fuzz_seconds=${FUZZ_SECONDS:-20}
work=$(mktemp -d)
chmod 755 "$work" # tests that drop root still reach their files in it
# The fuzz targets' files go to tmpfs when there is one: every settings write fsyncs.
fuzz_tmp=$(mktemp -d -p "$([ -w /dev/shm ] && echo /dev/shm || echo "$work")")
trap 'stop_started; rm -rf "$work" "$fuzz_tmp"' EXIT
trap 'exit 130' INT TERM
# Nothing the tests start reaches the caller's session bus: the one scripts/test.sh gives, or one
# of this run's own.
start_bus "$work"

# Any report stops the program with a failure, leaks included.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "== sanitized build and tests (build-asan/)"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Warnings are the main build's business: sanitizers make gcc warn where nothing is wrong.
build "$root/build-asan" -DSTRIP_DESKTOP=OFF -DSTRIP_SOUND=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
TMPDIR=$work ctest --test-dir "$root/build-asan" --output-on-failure -j2 --timeout 300

echo "== fuzz targets (build-fuzz/), ${fuzz_seconds} s each"
cmake -S "$root/tests/fuzz" -B "$root/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ \
    -DSTRIP_WERROR=ON >/dev/null
cmake --build "$root/build-fuzz" -j2
# A smaller quarantine keeps freed memory warm; the conversion target's iconv reference opens a
# converter per input.
export ASAN_OPTIONS=$ASAN_OPTIONS:quarantine_size_mb=16
# What a run finds is kept in build-fuzz/found/ to be minimised and added to the corpus.
found=$root/build-fuzz/found
mkdir -p "$found"
failed=()
for target in settings_read settings_write cp1251 read_integer; do
    dict=$root/tests/fuzz/settings.dict
    [ "$target" = read_integer ] && dict=$root/tests/fuzz/number.dict
    # The run adds what it learns to a copy, never to the committed corpus.
    corpus=$work/corpus-$target
    cp -r "$root/tests/fuzz/corpus/$target" "$corpus"
    mkdir -p "$fuzz_tmp/$target"
    echo "-- $target"
    if TMPDIR=$fuzz_tmp/$target "$root/build-fuzz/${target}_fuzz" \
        -max_total_time="$fuzz_seconds" -timeout=5 -rss_limit_mb=1024 -dict="$dict" \
        -artifact_prefix="$found/$target-" -print_final_stats=1 "$corpus" \
        >"$work/$target.log" 2>&1; then
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$work/$target.log"
    else
        grep -E -B2 -A12 'invariant broken|ERROR:|runtime error' "$work/$target.log" >&2 ||
            tail -40 "$work/$target.log" >&2
        grep -E '^(Base64|artifact_prefix)' "$work/$target.log" >&2 || true
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets failed: ${failed[*]}" >&2
    exit 1
fi
echo "checks passed"
