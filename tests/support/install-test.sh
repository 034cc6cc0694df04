#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program from there.
#   install-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/plintor-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in lib/plintor/plintor lib/plintor/plintor-php.so lib/plintor/plintor-gui.so \
         lib/plintor/template.php share/applications/plintor.desktop \
         share/icons/hicolor/scalable/apps/plintor.svg share/mime/packages/plintor.xml \
         share/doc/plintor/README.md share/plintor/examples/hello.plintor \
         share/plintor/examples/hello.php share/plintor/examples/shop.sql; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/lib/plintor/plintor" ] || fail "the program is not executable"
# A relative link keeps the tree relocatable (the package's staging folder, a moved prefix).
[ "$(readlink "$prefix/bin/plintor" || true)" = "../lib/plintor/plintor" ] ||
  fail "bin/plintor is not the link ../lib/plintor/plintor"
cmp -s "$source/resources/template.php" "$prefix/lib/plintor/template.php" ||
  fail "the installed template.php differs from resources/template.php"

# No run path of the build tree, and every library the program and its modules need is found.
for f in "$prefix"/lib/plintor/plintor "$prefix"/lib/plintor/*.so; do
  if readelf -d "$f" | grep -E '\((RPATH|RUNPATH)\)' | grep -qF "$build"; then
    fail "$f has a run path into the build tree"
  fi
  if ldd "$f" | grep -q 'not found'; then
    fail "$f needs libraries that are not found: $(ldd "$f" | grep 'not found' | tr -s ' \t' ' ')"
  fi
done

if ! version=$("$prefix/bin/plintor" --version 2>&1); then
  fail "plintor --version failed: $version"
elif [ "$version" != "$("$build/bin/plintor" --version 2>&1)" ]; then
  fail "plintor --version from the installed tree says \"$version\""
fi

# The disconnected example prints the same from the installed tree as from the build: the PHP
# module is found beside the installed program. The example prints today's date; a run across
# midnight must not fail.
undate() { sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2}/YYYY-MM-DD/g'; }
if ! installed=$("$prefix/bin/plintor" --run "$prefix/share/plintor/examples/hello.plintor" \
                 2>"$prefix/stderr"); then
  fail "the installed program could not run the example: $(cat "$prefix/stderr")"
fi
if ! built=$("$build/bin/plintor" --run "$source/examples/hello.plintor" 2>/dev/null) ||
   [ -z "$built" ]; then
  fail "the built program printed nothing for the example"
fi
[ "$(undate <<<"$installed")" = "$(undate <<<"$built")" ] ||
  fail "the installed program printed something else for the example:
--- installed
$installed
--- built
$built"

desktop=$prefix/share/applications/plintor.desktop
for line in "Name=Plintor" "Exec=plintor %f" "Icon=plintor" "MimeType=application/x-plintor;" \
            "Categories=Development;"; do
  grep -qxF "$line" "$desktop" || fail "plintor.desktop lacks \"$line\""
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses plintor.desktop"
fi
mime=$prefix/share/mime/packages/plintor.xml
for text in 'type="application/x-plintor"' '<glob pattern="*.plintor"/>' \
            '<sub-class-of type="application/xml"/>'; do
  grep -qF "$text" "$mime" || fail "plintor.xml lacks $text"
done
if command -v xmllint >/dev/null; then
  xmllint --noout "$mime" "$prefix/share/icons/hicolor/scalable/apps/plintor.svg" ||
    fail "the mime file or the icon is not well-formed XML"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the installed tree failed" >&2
  exit 1
fi
echo "installed tree in a temporary prefix: all checks passed"
