#!/usr/bin/env bash
# The default build folder however it was first made: by the preset (or by scripts/test from
# nothing), by a plain `cmake -S . -B build` (Unix Makefiles), or by `cmake -G Ninja`. Each
# time scripts/configure, which scripts/test and scripts/demo configure with, must take the
# folder as it is, and a build and ctest through the presets must then work in it. Runs on a
# copy of the sources, so the repository's own build/ is not touched.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# case: how build/ is first made (empty: not at all) | the generator it must keep
cases=(
  "|Ninja"
  "cmake -S . -B build|Unix Makefiles"
  "cmake -S . -B build -G Ninja|Ninja"
)
for case in "${cases[@]}"; do
  made_by=${case%%|*}
  expected=${case#*|}
  copy="$work/src"
  rm -rf "$copy"
  mkdir "$copy"
  tar -C "$source_dir" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . |
    tar -C "$copy" -xf -
  # Without HOME the processor emulator's private prefix is the source tree's build/deps: the
  # copy finds the same one there.
  if [ -d "$source_dir/build/deps" ]; then
    mkdir -p "$copy/build"
    ln -s "$source_dir/build/deps" "$copy/build/deps"
  fi
  (
    cd "$copy"
    if [ -n "$made_by" ]; then $made_by >/dev/null || fail "'$made_by' failed"; fi
    scripts/configure -DNOISE_BUILD_TESTS=ON >/dev/null 2>"$work/err" ||
      fail "after '${made_by:-nothing}': scripts/configure failed: $(cat "$work/err")"
    generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' build/CMakeCache.txt)
    [ "$generator" = "$expected" ] ||
      fail "after '${made_by:-nothing}': generator '$generator', expected '$expected'"
    grep -q '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' build/CMakeCache.txt ||
      fail "after '${made_by:-nothing}': the preset's build type was not taken"
    cmake --build --preset default --target noise_generator >/dev/null ||
      fail "after '${made_by:-nothing}': the preset's build failed"
    ctest --preset default -N >/dev/null || fail "after '${made_by:-nothing}': ctest failed"
  )
  echo "build/ made by '${made_by:-nothing}': configured, built and listed with $expected"
done
