#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the engine tests and the
# fuzzers under the address and undefined-behaviour sanitizers, then the whole suite.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ensure_packages "${KT1_RUN_PACKAGES[@]}" "${KT1_TEST_PACKAGES[@]}"

echo "== layout of the C++ sources =="
bash scripts/check_format.sh

build_main

echo "== engine tests and fuzzer under sanitizers =="
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKT1_WERROR=ON -DKT1_QT=OFF -DKT1_BENCH=OFF -DKT1_SANITIZE=ON -DKT1_FUZZ=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target engine_tests serial_tests links_tests tools_tests analyser_fuzz \
    settings_fuzz capture_fuzz ctl_words_fuzz kt1dump
# Each target runs for KT1_FUZZ_SECONDS (60 by default) from the seeds, keeping what it finds in
# build-sanitize/corpus/. The final coverage line is printed; any fault fails the run.
fuzz() {
    local name=$1 status=0
    shift
    local log=build-sanitize/$name.log
    mkdir -p "build-sanitize/corpus/$name"
    "./build-sanitize/fuzz/$name" -max_total_time="${KT1_FUZZ_SECONDS:-60}" \
        -artifact_prefix="build-sanitize/$name-" "build-sanitize/corpus/$name" "$@" \
        >"$log" 2>&1 || status=$?
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done)' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "$name found a fault (exit $status); input in build-sanitize/$name-*, log in $log"
        tail -n 40 "$log"
        exit 1
    fi
}
# Inputs up to 1 KiB: long enough for hundreds of frames, short enough for a fresh analyser
# per input to run often.
fuzz analyser_fuzz -max_len=1024 samples tests/golden/captures fuzz/regressions
fuzz settings_fuzz fuzz/regressions
fuzz capture_fuzz -max_len=4096 fuzz/seeds/capture samples fuzz/regressions
fuzz ctl_words_fuzz -max_len=512 fuzz/seeds/ctl_words
ctest --test-dir build-sanitize -j"$(nproc)" --output-on-failure --timeout 300

echo "== the whole suite =="
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 300
