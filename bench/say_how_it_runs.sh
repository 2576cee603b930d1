#!/usr/bin/env bash
# say_how_it_runs.sh PRESET: one line saying whether the preset's programs run
# natively or under qemu's user-mode emulator, so that figures of a 32-bit
# build are never taken for native ones by mistake.
if [[ $1 == linux-x86 ]] && [ -e /proc/sys/fs/binfmt_misc/ktx-qemu-i386 ]; then
  echo "$1: 32-bit programs run under qemu's user-mode emulator here: the figures are emulated"
else
  echo "$1: programs run natively"
fi
