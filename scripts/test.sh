#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the whole suite, then the
# engine tests and the fuzzer under the address and undefined-behaviour sanitizers.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 300

echo "== engine tests and fuzzer under sanitizers =="
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKT1_WERROR=ON -DKT1_QT=OFF -DKT1_BENCH=OFF -DKT1_SANITIZE=ON -DKT1_FUZZ=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target engine_tests analyser_fuzz
ctest --test-dir build-sanitize -j"$(nproc)" --output-on-failure --timeout 300
mkdir -p build-sanitize/corpus
./build-sanitize/fuzz/analyser_fuzz -max_total_time="${KT1_FUZZ_SECONDS:-30}" -print_final_stats=0 \
    build-sanitize/corpus samples 2>&1 | tail -n 3
