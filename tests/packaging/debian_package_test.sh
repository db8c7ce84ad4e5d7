#!/usr/bin/env bash
# Builds the Debian package as `make package` does, into a directory of its own, and checks it as
# Debian and its users would: lintian's verdict, the version users see, what it suggests, and no
# path of the machine that built it in any file.
# Usage: debian_package_test.sh BUILD_DIR SOURCE_DIR PRODUCT_VERSION
set -euo pipefail

build=$1 source=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failed=1; }

command -v lintian >/dev/null || { echo "lintian is missing; run \"make test\" or tools/install-deps test" >&2; exit 1; }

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
for path in "$(realpath "$source")" "$(realpath "$build")"; do
  if found=$(grep -rlF -- "$path" "$work/root"); then fail "these files hold the path $path: $found"; fi
done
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
