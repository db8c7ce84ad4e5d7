#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo as the package installs them, checked with the
# validators desktops and software centres use; each screenshot the metainfo names is one of ours,
# and its release is the version users see.
# Usage: desktop_files_test.sh DESKTOP_ENTRY METAINFO PICTURES_DIR PRODUCT_VERSION
set -euo pipefail

entry=$1 metainfo=$2 pictures=$3 version=$4
failed=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failed=1; }

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "$tool is missing; run tools/install-deps test" >&2; exit 1; }
done

if ! findings=$(desktop-file-validate "$entry" 2>&1) || [[ -n $findings ]]; then
  printf '%s\n' "$findings" >&2
  fail "desktop-file-validate has findings in $entry"
fi

# --no-net: the build machine need not reach the web site; the names are checked below.
if ! findings=$(appstreamcli validate --no-net "$metainfo" 2>&1) || grep -qE '^[EW]:' <<<"$findings"; then
  printf '%s\n' "$findings" >&2
  fail "appstreamcli has findings in $metainfo"
fi

screenshots=$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | sed 's/<[^>]*>//g' || true)
[[ $(grep -c . <<<"$screenshots") -ge 2 ]] || fail "the metainfo names fewer than two screenshots: $screenshots"
for url in $screenshots; do
  [[ $url == https://* ]] || fail "the screenshot $url is no https address"
  [[ -f $pictures/$(basename "$url") ]] || fail "the screenshot $url is none of $pictures/screenshot*.png"
done
grep -q '<url type="homepage">https://' "$metainfo" || fail "the metainfo has no homepage address"
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "the metainfo's release is not $version: $(grep -o '<release [^>]*>' "$metainfo")"

exit $failed
