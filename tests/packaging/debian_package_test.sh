#!/usr/bin/env bash
# Builds the Debian package as `make package` does, into a directory of its own, and checks it as
# Debian and its users would: lintian's verdict, the version users see, what it suggests, no path
# of the machine that built it in any file, and the program's hardening.
# Usage: debian_package_test.sh BUILD_DIR SOURCE_DIR PRODUCT_VERSION [shipped|sanitized]
# "sanitized": a build for `make sanitize`, whose program holds the names of its source files
# (AddressSanitizer and UndefinedBehaviorSanitizer keep them for their reports, whatever
# -ffile-prefix-map says); that program is left out of the path check, every other file is not.
set -euo pipefail

build=$1 source=$2 version=$3 kind=${4:-shipped}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failed=1; }

for tool in lintian hardening-check; do
  command -v $tool >/dev/null || { echo "$tool is missing; run \"make test\" or tools/install-deps test" >&2; exit 1; }
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/zornivex_*.deb)

# Root is what CI runs as; lintian says it would rather not, and that is no finding.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || fail "lintian failed"
grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" >"$work/findings" || true
if [[ -s $work/findings ]]; then
  cat "$work/findings" >&2
  fail "lintian reported the lines above"
fi

[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package version is $(dpkg-deb -f "$deb" Version), not $version"
[[ $(basename "$deb") == "zornivex_${version}_amd64.deb" ]] || fail "the package file is named $(basename "$deb")"
[[ ", $(dpkg-deb -f "$deb" Suggests), " == *", wine, "* ]] || fail "the package does not suggest wine: Suggests: $(dpkg-deb -f "$deb" Suggests)"

dpkg-deb -x "$deb" "$work/root"
unchecked=()
[[ $kind == sanitized ]] && unchecked=(--exclude=zornivex)
for path in "$(realpath "$source")" "$(realpath "$build")"; do
  if found=$(grep -rlF "${unchecked[@]}" -- "$path" "$work/root"); then fail "these files hold the path $path: $found"; fi
done
# Debian's standard hardening: position-independent, stack protector, fortified functions,
# read-only relocations bound at start. hardening-check's control-flow check wants the linked
# program's IBT and SHSTK note, which only comes when every object carries it, and Debian 12's C
# library start-up files do not: what is ours is compiled with -fcf-protection, so its functions
# start with endbr64 (the start-up files bring two of their own).
program=$work/root/usr/bin/zornivex
if ! hardening-check --nocfprotection "$program" >"$work/hardening" 2>&1; then
  cat "$work/hardening" >&2
  fail "the program is not hardened as Debian's packages are"
fi
branch_targets=$(objdump -d "$program" | grep -c endbr64 || true)
((branch_targets > 100)) || fail "the program's functions have no control-flow protection ($branch_targets endbr64)"
if readelf -S -W "$program" | grep -qF ' .comment '; then fail "the program keeps its .comment section"; fi

manual=$work/root/usr/share/man/man1/zornivex.1.gz
if [[ -f $manual ]]; then
  # How to turn on the log, with each of its categories.
  for word in QT_LOGGING_RULES 'zornivex.window' 'zornivex.delivery' 'zornivex.wine'; do
    zcat "$manual" | grep -qF -- "$word" || fail "the manual page does not name $word"
  done
else
  fail "no manual page"
fi

exit $failed
