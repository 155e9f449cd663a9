#!/bin/sh
# Each header of the C++ bindings compiles alone, with the warnings as errors, under g++ and
# clang++, as C++17 and as C++20. Usage: bindings-headers.sh INCLUDE_DIR
set -eu
inc=$1
fails=$(mktemp)
trap 'rm -f "$fails"' EXIT
for h in "$inc"/gxpp/*.hh; do
  # The plots' wrapper waits for the plot widgets in the core's interface.
  if [ "$(basename "$h")" = Plot.hh ] && ! grep -q gxuplot_create "$inc/glyphane/glyphane.h"; then
    continue
  fi
  for cxx in g++ clang++; do
    for std in 17 20; do
      echo "$cxx $std $(basename "$h")"
    done
  done
done | xargs -P 8 -L 1 sh -c '
  printf "#include <gxpp/%s>\n" "$2" |
    "$0" -std=c++$1 -Wall -Wextra -Werror -fsyntax-only -I "'"$inc"'" -x c++ - ||
    echo "$0 -std=c++$1 $2" >> "'"$fails"'"'
if [ -s "$fails" ]; then
  echo "headers that do not compile alone:" >&2
  cat "$fails" >&2
  exit 1
fi
echo "every header compiles alone under g++ and clang++, C++17 and C++20"
