# Sourced by run.sh and test.sh: what each needs installed, and how each builds. Needs Debian
# or Ubuntu.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# What building and running the three programs needs.
# prometheus-cpp-dev: kt1dump --metrics serves Prometheus's format through it.
KT1_RUN_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev libgl-dev fonts-dejavu-core
                  prometheus-cpp-dev)
# What the tests, benchmarks, fuzzer, accessibility and package tests need on top.
KT1_TEST_PACKAGES=(clang python3 libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openbox x11-utils
                   dbus at-spi2-core python3-gi gir1.2-atspi-2.0
                   dpkg-dev fakeroot desktop-file-utils tshark poppler-utils lsof iproute2
                   prometheus prometheus-alertmanager  # real servers scrape kt1dump --metrics
                   # and fire the shipped alerts; promtool checks the rules
                   jq  # docs/reading-the-output.md filters kt1dump --json with it
                   clang-format)  # scripts/check_format.sh
# What scripts/screenshots.sh needs to take the pictures of docs/images/ again (kt1's windows
# and Wireshark's).
KT1_SCREENSHOT_PACKAGES=(xvfb xauth openbox imagemagick xdotool wireshark-qt)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages NAME...: installs those that are missing.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        # tshark asks whether ordinary users may capture; the tests only read files.
        echo "wireshark-common wireshark-common/install-setuid boolean false" |
            as_root debconf-set-selections
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

# The whole tree in build/: every program, test, benchmark, warnings as errors.
build_main() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKT1_WERROR=ON >/dev/null
    cmake --build build -j"$(nproc)"
}

# build_programs TARGET...: only those programs, optimised, in build-run/ (no tests, no
# benchmarks, warnings as warnings). The Qt libraries compile as a few large units, which
# parses the Qt headers once per unit instead of once per file; should two of their files
# ever clash that way, the build goes on file by file.
build_programs() {
    if ! cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT1_TESTS=OFF \
            -DKT1_BENCH=OFF -DKT1_UNITY=ON >/dev/null ||
        ! cmake --build build-run -j"$(nproc)" --target "$@"; then
        echo "Building again file by file."
        cmake -S . -B build-run -DKT1_UNITY=OFF >/dev/null
        cmake --build build-run -j"$(nproc)" --target "$@"
    fi
}

# sim_addresses LOG: waits up to 5 s for kt1sim, writing to LOG, to name its pseudo-terminal
# and its TCP port; sets sim_pty and sim_port (empty for what it did not name).
sim_addresses() {
    sim_pty="" sim_port=""
    for _ in $(seq 50); do
        sim_pty=$(sed -n 's/.*pseudo-terminal \(\/dev\/[^ ]*\).*/\1/p' "$1")
        sim_port=$(sed -n 's/.*listening on TCP 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1")
        [ -n "$sim_pty" ] && [ -n "$sim_port" ] && break
        sleep 0.1
    done
}
