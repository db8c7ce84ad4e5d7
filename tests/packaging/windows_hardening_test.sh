#!/usr/bin/env bash
# The Windows program's hardening, read from the file as built: address randomization with
# high-entropy addresses, no-execute data, and the stack protector, linked in statically (a
# libssp DLL beside it would be one more file to ship and a program that does not start without
# it). Usage: windows_hardening_test.sh ZORNIVEX_EXE
set -euo pipefail

program=$1
failed=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failed=1; }

for tool in x86_64-w64-mingw32-objdump x86_64-w64-mingw32-nm; do
  command -v $tool >/dev/null || { echo "$tool is missing; run tools/install-deps" >&2; exit 1; }
done

headers=$(x86_64-w64-mingw32-objdump -p "$program")
for characteristic in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -qE "^\s+$characteristic\$" <<<"$headers" || fail "the program is built without $characteristic"
done
if grep -qiE 'DLL Name: libssp' <<<"$headers"; then fail "the program needs a libssp DLL"; fi
checks=$(x86_64-w64-mingw32-objdump -d "$program" | grep -c 'call.*<__stack_chk_fail>' || true)
((checks > 10)) || fail "the program's functions do not check their stack ($checks calls of __stack_chk_fail)"

exit $failed
