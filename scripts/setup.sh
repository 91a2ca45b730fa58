# Sourced by run.sh and test.sh: installs what is missing and configures and builds the
# main build in build/. Needs Debian or Ubuntu.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

KT1_PACKAGES=(g++ clang cmake ninja-build pkg-config python3 libgtest-dev libgmock-dev
              libbenchmark-dev qt6-base-dev qt6-serialport-dev libgl-dev xvfb xauth
              dbus at-spi2-core python3-gi gir1.2-atspi-2.0
              poppler-utils fonts-dejavu-core)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
    local missing=()
    for p in "${KT1_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

build_main() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKT1_WERROR=ON >/dev/null
    cmake --build build -j"$(nproc)"
}

ensure_packages
build_main
