#!/bin/sh
# The installed image builder, moved away from where it was installed and run from elsewhere,
# builds an image from its own copies of the board libraries and link description, and the
# image boots to the kernel. Then each copy is hidden in turn: the build must fail naming it,
# which shows the builder never falls back on the build tree's files.
set -eu
cmake=$1 build_dir=$2 board_run=$3 make_kernel=$4 testkernel_bin=$5

# Runs one step under a time limit, so that a step that never ends fails naming itself.
step() {
  timeout 60 "$@" && return
  status=$?
  [ "$status" -ne 124 ] || echo "$1 did not end within 60 s" >&2
  return "$status"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The builder names its files by their real path, symlinks in TMPDIR resolved.
work=$(cd "$work" && pwd -P)
step "$cmake" --install "$build_dir" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
tool=$work/moved/bin/tervane-image
files=$work/moved/lib/tervane

cd "$work"
step "$make_kernel" "$testkernel_bin" kernel 65536 >/dev/null
step "$tool" kernel -o image >/dev/null
step "$board_run" --run-kernel image/loader.elf >console || { cat console; exit 1; }
grep -q "^Kernel image CRC-32 good" console || { cat console; exit 1; }

for name in loader.ld libboot_target.a libunpack_target.a libconsole_target.a; do
  mv "$files/$name" hidden
  if step "$tool" kernel -o without 2>errors >/dev/null; then
    echo "built an image without $files/$name"
    exit 1
  fi
  grep -qF "$files/$name" errors || { echo "the refusal without $name does not name it:"; cat errors; exit 1; }
  mv hidden "$files/$name"
done
