#!/usr/bin/env bash
# Fails when a C++ file that git tracks differs from the repository's .clang-format, naming
# each such file and line. With file arguments, checks only those.
set -euo pipefail
cd "$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)"
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null; then
    echo "check_format: $CLANG_FORMAT not found (scripts/setup.sh installs it)" >&2
    exit 2
fi
if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.cxx')
fi
[ ${#files[@]} -gt 0 ] || exit 0
status=0
printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$CLANG_FORMAT" --dry-run -Werror --style=file || status=1
if [ $status -ne 0 ]; then
    echo "check_format: some files differ from .clang-format (clang-format -i FILE mends one)" >&2
fi
exit $status
