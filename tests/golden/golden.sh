#!/usr/bin/env bash
# Decodes each capture of cases.txt with kt1dump, as the state dump, the command trace and
# Trace All with a trigger, and compares every output with its file in expected/ byte for byte.
#   golden.sh check  KT1DUMP   fails on the first difference and shows the first differing line
#   golden.sh update KT1DUMP   rewrites expected/ with exactly what kt1dump writes now
set -euo pipefail

mode=${1:-}
dump=${2:-}
if [[ $mode != check && $mode != update ]] || [[ ! -x $dump ]]; then
    echo "usage: golden.sh check|update KT1DUMP" >&2
    exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
expected=$here/expected
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

clock=(--time 00:00:00.000)
while read -r name capture trigger options; do
    [[ -z $name || $name == \#* ]] && continue
    in=$root/$capture
    # Further options of the case, comma-separated (a dialect, an envelope).
    opts=()
    [[ -n ${options:-} ]] && IFS=, read -r -a opts <<<"$options"
    "$dump" "${opts[@]}" --json --state "${clock[@]}" "$in" >"$out/$name.json"
    # The same input one byte per batch must decode the same.
    "$dump" "${opts[@]}" --json --state "${clock[@]}" --chunk 1 "$in" >"$out/$name.chunk1.json"
    "$dump" "${opts[@]}" "${clock[@]}" --trace-cmd "$out/$name.tracecmd.txt" "$in" \
        >"$out/$name.tracecmd.out"
    "$dump" "${opts[@]}" "${clock[@]}" --trace-all "$out/$name.traceall.txt" --trigger "$trigger" \
        "$in" >"$out/$name.traceall.out"
done <"$here/cases.txt"
# The change logs of captures with read times (changes.txt lists them), in a fixed time zone.
while read -r name capture; do
    [[ -z $name || $name == \#* ]] && continue
    TZ=UTC0 "$dump" --changes "$root/$capture" >"$out/$name.changes.txt"
    TZ=UTC0 "$dump" --changes --json "$root/$capture" >"$out/$name.changes.json"
done <"$here/changes.txt"

if [[ $mode == update ]]; then
    for f in "$out"/*.chunk1.json; do rm "$f"; done
    rm -rf "$expected"
    mkdir -p "$expected"
    cp "$out"/* "$expected"/
    echo "golden: $(ls "$expected" | wc -l) files written to $expected"
    exit 0
fi

# Prints the first line where the two files part, or says which one ends first.
first_difference() {
    local want=$1 got=$2 report line
    report=$(cmp "$want" "$got" 2>&1 || true)
    echo "  $report"
    if [[ $report =~ line\ ([0-9]+) ]]; then
        line=${BASH_REMATCH[1]}
        echo "  line $line expected: $(sed -n "${line}p" "$want")"
        echo "  line $line actual:   $(sed -n "${line}p" "$got")"
    fi
}

failed=0
for f in "$out"/*; do
    base=$(basename "$f")
    want=$expected/$base
    if [[ $base == *.chunk1.json ]]; then
        want=$expected/${base%.chunk1.json}.json
    fi
    if [[ ! -f $want ]]; then
        echo "golden: no expected file for $base (run scripts/update-golden.sh)"
        failed=1
    elif ! cmp -s "$want" "$f"; then
        echo "golden: $base differs from ${want#"$root"/}"
        first_difference "$want" "$f"
        failed=1
    fi
done
for want in "$expected"/*; do
    [[ -e $out/$(basename "$want") ]] || { echo "golden: $(basename "$want") is no longer produced"; failed=1; }
done
# An enveloped capture (NAME_ip) decodes exactly as the bare one (NAME).
for f in "$out"/*_ip.*; do
    [[ -e $f ]] || continue
    base=$(basename "$f")
    bare=$out/${base/_ip./.}
    if ! cmp -s "$bare" "$f"; then
        echo "golden: $base does not decode as $(basename "$bare")"
        first_difference "$bare" "$f"
        failed=1
    fi
done
[[ $failed -eq 0 ]] && echo "golden: all $(ls "$expected" | wc -l) files match"
exit $failed
