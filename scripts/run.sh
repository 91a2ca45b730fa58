#!/usr/bin/env bash
# Installs what is missing, builds, and decodes the sample capture that ships with the
# repository, printing every frame with its name and then the analyser's state.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

./build/src/tools/kt1dump samples/session.bin
./build/src/tools/kt1dump --state samples/session.bin
