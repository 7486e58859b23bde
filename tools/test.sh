#!/usr/bin/env bash
# The README's test command: installs what the suite needs and the machine lacks, then builds
# with warnings as errors and runs every test but the ones on inputs of hundreds of megabytes
# (label huge; .ci/run runs those as a step of their own).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
cmake --workflow --preset ci
