#!/usr/bin/env bash
# Installs the build into a throw-away prefix and builds the Debian package,
# then checks both as a user and a packager would: every file in place, the
# manual pages free of warnings, the desktop entry and AppStream data valid,
# the schemas valid draft 2020-12, lintian without errors, and the programs
# running from the installed tree, from a copy of it elsewhere and from the
# unpacked package, whose setup window opens on a private desktop.
#
#   tests/package/check_package.sh BUILD_DIR WINDOW_MODULE
# WINDOW_MODULE: the setup window module's path below the prefix.
set -euo pipefail
build=$(cd "$1" && pwd)
module=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/vesk-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== install"
cmake --install "$build" --prefix "$work/usr" >/dev/null
expected=(
  bin/VESKSetup bin/uiscout bin/safepress bin/paneroll "$module"
  share/vesk/payload/content.sha256 share/vesk/payload/core/install-r14.2.sh
  share/vesk/fonts/Inter-Regular.otf share/vesk/fonts/LICENSES/Apache-2.0
  share/vesk/fonts/LICENSES/fonts-inter.copyright share/vesk/fonts/LICENSES/fonts-comfortaa.copyright
  share/vesk/fonts/LICENSES/fonts-manrope.copyright
  share/vesk/fonts/LICENSES/fonts-material-design-icons-iconfont.copyright
  share/vesk/schema/uiscout.request.json share/vesk/schema/uiscout.reply.json
  share/vesk/schema/safepress.request.json share/vesk/schema/safepress.reply.json
  share/vesk/schema/paneroll.reply.json
  share/man/man1/VESKSetup.1.gz share/man/man1/uiscout.1.gz share/man/man1/safepress.1.gz
  share/man/man1/paneroll.1.gz
  share/applications/org.vesk.Setup.desktop share/metainfo/org.vesk.Setup.metainfo.xml
  share/icons/hicolor/scalable/apps/org.vesk.Setup.svg
  share/doc/vesk/copyright share/doc/vesk/changelog.gz
  share/gnome-shell/extensions/window-list@vesk.example.org/metadata.json
  share/gnome-shell/extensions/window-list@vesk.example.org/extension.js
)
for f in "${expected[@]}"; do [ -e "$work/usr/$f" ] || fail "not installed: $f"; done
# GNOME Shell loads an extension only from a folder named after its uuid.
extension=$work/usr/share/gnome-shell/extensions/window-list@vesk.example.org
python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); assert m["uuid"] == sys.argv[2], m["uuid"]' \
  "$extension/metadata.json" window-list@vesk.example.org || fail "the extension's uuid is not its folder's name"
# Nothing from the tests or benchmarks is shipped.
extra=$(cd "$work/usr/bin" && ls | grep -vxE 'VESKSetup|uiscout|safepress|paneroll' || true)
[ -z "$extra" ] || fail "unexpected programs in bin/: $extra"
# The command-line modes of VESKSetup load only the C and C++ runtimes; Qt,
# ICU and the window are in the module.
needed=$(readelf -d "$work/usr/bin/VESKSetup" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
beyond=$(grep -vxE 'libc\.so\.6|libgcc_s\.so\.1|libm\.so\.6|libstdc\+\+\.so\.6' <<<"$needed" || true)
[ -z "$beyond" ] || fail "VESKSetup itself needs $(tr '\n' ' ' <<<"$beyond")"
# The tools start without ICU: it is loaded when a text first needs it.
for tool in uiscout safepress paneroll; do
  needed=$(readelf -d "$work/usr/bin/$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  heavy=$(grep -E '^libicu' <<<"$needed" || true)
  [ -z "$heavy" ] || fail "$tool needs $(tr '\n' ' ' <<<"$heavy")at start"
done

echo "== manual pages"
for page in "$work"/usr/share/man/man1/*.1.gz; do
  for width in 80 64; do
    warnings=$(MANWIDTH=$width LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page") at width $width: $warnings"
  done
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    zcat "$page" | grep -qx "\.SH \"*$section\"*" || fail "$(basename "$page") has no $section section"
  done
done

echo "== desktop entry, AppStream data, icon"
desktop-file-validate "$work/usr/share/applications/org.vesk.Setup.desktop"
appstreamcli validate --pedantic --no-net "$work/usr/share/metainfo/org.vesk.Setup.metainfo.xml"
grep -q '<svg' "$work/usr/share/icons/hicolor/scalable/apps/org.vesk.Setup.svg" || fail "icon is no SVG"

echo "== schemas"
/usr/bin/python3 - "$work/usr/share/vesk/schema" <<'PY'
import json, pathlib, sys
from jsonschema import Draft202012Validator
for path in sorted(pathlib.Path(sys.argv[1]).glob("*.json")):
    schema = json.loads(path.read_text())
    assert schema["$schema"] == "https://json-schema.org/draft/2020-12/schema", path
    Draft202012Validator.check_schema(schema)
PY

run_programs() {  # $1: a tree with bin/ and share/vesk/
  local out
  out=$("$1/bin/VESKSetup" --self-test) || fail "$1: VESKSetup --self-test: $out"
  [ "$out" = '{"ok":true,"detail":"integrity-ok"}' ] || fail "$1: VESKSetup --self-test said $out"
  out=$("$1/bin/uiscout" '{}') || fail "$1: uiscout {} exited $?"
  /usr/bin/python3 -c 'import json,sys; r=json.loads(sys.argv[1]); assert r["ok"] is True and isinstance(r["trusted"], bool), r' "$out" \
    || fail "$1: uiscout {} said $out"
}

echo "== the installed tree, and a copy of it elsewhere"
run_programs "$work/usr"
cp -a "$work/usr" "$work/moved"
run_programs "$work/moved"

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/vesk_*.deb)
dpkg-deb --field "$deb" Depends | grep -q 'libqt6quick6' || fail "Depends lacks the Qt libraries: $(dpkg-deb --field "$deb" Depends)"
dpkg-deb -x "$deb" "$work/unpacked"
for f in metadata.json extension.js; do
  cmp -s "$extension/$f" "$work/unpacked/usr/share/gnome-shell/extensions/window-list@vesk.example.org/$f" \
    || fail "the package lacks the GNOME Shell extension's $f"
done
run_programs "$work/unpacked/usr"
"$here/../desktop/run-in-desktop.sh" "$here/window_opens.sh" "$work/unpacked/usr/bin/VESKSetup" 2>"$work/desktop.log" \
  || { cat "$work/desktop.log" >&2; fail "the setup window of the unpacked package did not open"; }
lintian_out=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
echo "$lintian_out"
if grep -q '^E:' <<<"$lintian_out"; then fail "lintian reports errors"; fi
echo "package checks passed: $(basename "$deb")"
