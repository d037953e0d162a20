#!/usr/bin/env bash
# Installs a build tree into a scratch folder and checks what a desktop gets:
# the programs, the desktop entry, the icons, the AppStream metainfo and the
# manual pages, each through its own validator.
#
#   check_install_tree.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail

build=$1
scratch=$2
prefix=/usr
root=$scratch/root
app_id=org.kivo.KivoLive

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
usr=$root$prefix

gui=0
grep -q '^KIVO_BUILD_GUI:BOOL=ON$' "$build/CMakeCache.txt" && gui=1
ruffle=0
grep -q '^KIVO_RUFFLE:BOOL=ON$' "$build/CMakeCache.txt" && ruffle=1

# Relative paths; the windowed program's own files only when it was built,
# Ruffle's only when it was bundled. Names with "*" are patterns.
mapfile -t expected < <(grep -v '^#' "$(dirname "$0")/../../assets/installed-files" |
  awk -v gui="$gui" -v ruffle="$ruffle" 'NF {
    keep = 1
    for (i = 2; i <= NF; i++) if (($i == "gui" && !gui) || ($i == "ruffle" && !ruffle)) keep = 0
    if (keep) print $1 }')
for item in "${expected[@]}"; do
  if [[ $item == *'*'* ]]; then
    compgen -G "$usr/$item" >/dev/null || fail "nothing installed matches $prefix/$item"
    continue
  fi
  [[ -e $usr/$item ]] || fail "not installed: $prefix/$item"
  [[ $item != bin/* || -x $usr/$item ]] || fail "not executable: $prefix/$item"
done

# Nothing outside the prefix, nothing but the expected items inside it.
outside=$(find "$root" -type f ! -path "$usr/*")
[[ -z $outside ]] || fail "installed outside $prefix: $outside"
unexpected=""
while IFS= read -r file; do
  known=0
  for item in "${expected[@]}"; do
    # shellcheck disable=SC2053  # the item is a pattern on purpose
    if [[ $file == $item ]]; then
      known=1
      break
    fi
  done
  ((known)) || unexpected+=" $file"
done < <(cd "$usr" && find . -type f | sed 's|^\./||' | sort)
[[ -z $unexpected ]] || fail "installed but not expected:$unexpected"

desktop=$usr/share/applications/$app_id.desktop
# Hints too: they name entries that menus would file under "other".
report=$(desktop-file-validate "$desktop" 2>&1) || true
[[ -z $report ]] || fail "desktop-file-validate: $report"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"

# The metainfo, with the desktop entry it points at, as software centres read it.
"$(dirname "$0")/../../scripts/validate-metainfo" "$usr" || fail "appstreamcli validate"

png=$usr/share/icons/hicolor/48x48/apps/$app_id.png
[[ $(file -b "$png") == "PNG image data, 48 x 48, 8-bit/color RGBA"* ]] ||
  fail "the hicolor 48x48 icon is not a 48x48 RGBA PNG: $(file -b "$png")"
grep -q '<svg ' "$usr/share/icons/hicolor/scalable/apps/$app_id.svg" ||
  fail "the scalable icon is not an SVG document"

# Manual pages: render without a warning from groff.
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep '^NAME' >/dev/null || fail "$(basename "$page") has no NAME"
done

# The installed programs run from where they were installed.
"$usr/bin/kivo-rooms" --version | grep '^kivo-rooms ' >/dev/null || fail "installed kivo-rooms --version"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree: ${#expected[@]} items installed, all validators pass"
