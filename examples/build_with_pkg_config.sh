#!/bin/sh
# Compiles the C example against an installed hdlix found by pkg-config. For a prefix that
# pkg-config does not search by itself: export PKG_CONFIG_PATH=<prefix>/lib/pkgconfig
#   sh build_with_pkg_config.sh [OUTPUT]      (CC, CFLAGS and LDFLAGS are honoured)
set -eu
${CC:-cc} -std=c99 ${CFLAGS:-} -o "${1:-use_from_c}" "$(dirname "$0")/use_from_c.c" \
  $(pkg-config --cflags --libs hdlix) \
  -Wl,-rpath,"$(pkg-config --variable=libdir hdlix)" ${LDFLAGS:-}
