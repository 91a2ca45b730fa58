#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the engine tests and the
# fuzzer under the address and undefined-behaviour sanitizers, then the whole suite.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ensure_packages "${KT1_RUN_PACKAGES[@]}" "${KT1_TEST_PACKAGES[@]}"
build_main

echo "== engine tests and fuzzer under sanitizers =="
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKT1_WERROR=ON -DKT1_QT=OFF -DKT1_BENCH=OFF -DKT1_SANITIZE=ON -DKT1_FUZZ=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target engine_tests analyser_fuzz
mkdir -p build-sanitize/corpus
./build-sanitize/fuzz/analyser_fuzz -max_total_time="${KT1_FUZZ_SECONDS:-30}" \
    build-sanitize/corpus samples 2>&1 | grep -E '^(Done|==|SUMMARY|INFO: seed)' || true
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzzer found a fault"; exit 1; }
ctest --test-dir build-sanitize -j"$(nproc)" --output-on-failure --timeout 300

echo "== the whole suite =="
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 300
