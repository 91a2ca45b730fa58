#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a temporary root and runs the
# unpacked programs: the package carries what an install needs, with its dependencies
# declared and a desktop entry that passes desktop-file-validate.
# usage: e2e_package_test.sh BUILD-DIR VERSION
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check() {
    local what=$1
    shift
    if "$@" >"$tmp/check.log" 2>&1; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        cat "$tmp/check.log"
        exit 1
    fi
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    echo "FAILED: cpack"
    cat "$tmp/cpack.log"
    exit 1
fi
deb=$(ls "$tmp"/out/*.deb)
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb -x "$deb" "$tmp/root"
root=$tmp/root/usr

check "package depends on Qt 6 and its serial port module" \
    bash -c "dpkg-deb -f '$deb' Depends | grep -q 'libqt6core6' && dpkg-deb -f '$deb' Depends | grep -q 'libqt6serialport6'"
check "package depends on the metrics' text format library" \
    bash -c "dpkg-deb -f '$deb' Depends | grep -q 'libprometheus-cpp-core'"
check "kt1dump@.service runs kt1dump with /etc/kt1/NAME.conf, and is not enabled" \
    bash -c "grep -qx 'ExecStart=kt1dump --name %i \$KT1DUMP_ARGS' '$root/lib/systemd/system/kt1dump@.service' &&
             grep -qx 'EnvironmentFile=/etc/kt1/%i.conf' '$root/lib/systemd/system/kt1dump@.service' &&
             ! test -e '$tmp/root/etc/systemd'"
check "kt1dump --version" bash -c "[ \"\$('$root/bin/kt1dump' --version)\" = 'kt1dump $version' ]"
check "kt1sim --help" bash -c "'$root/bin/kt1sim' --help | grep -q '^usage: kt1sim'"
check "kt1ctl --version" bash -c "[ \"\$('$root/bin/kt1ctl' --version)\" = 'kt1ctl $version' ]"
check "kt1sim --version" bash -c "[ \"\$('$root/bin/kt1sim' --version)\" = 'kt1sim $version' ]"
check "kt1 --version, without a display" \
    bash -c "[ \"\$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '$root/bin/kt1' --version)\" = 'kt1 $version' ]"
check "desktop entry is valid" desktop-file-validate "$root/share/applications/kt1.desktop"
check "desktop entry's icon is installed" \
    bash -c "grep -qx 'Icon=kt1' '$root/share/applications/kt1.desktop' && test -s '$root/share/icons/hicolor/scalable/apps/kt1.svg'"
for page in kt1 kt1dump kt1ctl kt1sim kt1-extcap; do
    check "man page of $page" test -s "$root/share/man/man1/$page.1"
done
check "copyright file" grep -q "the KT-1 analyser authors" "$root/share/doc/kt1/copyright"
check "README" test -s "$root/share/doc/kt1/README.md"
# Every page and picture the installed README and pages link to is installed beside them.
check "links of the installed pages" bash -c "
    cd '$root/share/doc/kt1' && for page in README.md docs/*.md; do
        for link in \$(grep -o '](\(docs/\)\?[a-z-]*\(/[a-z-]*\)\?\.\(md\|png\))' \$page | tr -d '()]'); do
            test -s \$(dirname \$page)/\$link || { echo \"\$page links to missing \$link\"; exit 1; }
        done
    done"
check "Wireshark dissector" grep -q "Proto(" "$root/share/kt1/sony9pin.lua"
check "kt1-extcap in Wireshark's extcap folder" \
    bash -c "'$root'/lib/*/wireshark/extcap/kt1-extcap --extcap-interfaces | grep -q '{value=kt1-tcp}'"
for doc in KT2.PDF KT2_fr.PDF mcndetail.pdf; do
    check "document $doc" bash -c "head -c 5 '$root/share/kt1/$doc' | grep -q '%PDF-'"
done
check "protocol reference" grep -q "Play" "$root/share/kt1/s9prot.txt"
