#!/usr/bin/env bash
# Builds Qt's base module for Windows (MinGW-w64) from Debian's own qt6-base source package, of the host's Qt version,
# into a cache outside the clone, keyed by the version and the build options. A finished install is reused.
# Prints the install folder on its last line of standard output.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
jobs="${MOLK_QT_JOBS:-6}"

version="$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || true)"
version="${version#*:}"; version="${version%%+*}"; version="${version%%-*}"
if [ -z "$version" ]; then
  echo "qt-windows: the host's Qt 6 (libqt6core6) is not installed" >&2
  exit 1
fi

# Only what MOLK uses: Core, Gui, Widgets, Test, the windows/offscreen/minimal plugins and the Windows styles.
# tabletevent is off because Debian's source lacks wintab.h; direct2d stays on: the windows plugin
# links its DirectWrite font database whatever the option says.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_pdf=OFF
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF
  -DFEATURE_sessionmanager=OFF
)
hash="$(printf '%s\n' "$version" "${options[@]}" | sha256sum | cut -c1-8)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/molk"
prefix="$cache/qt-$version-$hash"
stamp="$prefix/.molk-finished"

if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

# One build at a time per cache: a second caller waits for the first and then finds its install.
mkdir -p "$cache"
exec 9>"$cache/.lock-qt-$version-$hash"
flock 9
if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

# apt-get source needs a source-package entry for the machine's own Debian sources: derive one from them.
ensure_deb_src() {
  if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
    return 0
  fi
  local codename out=/etc/apt/sources.list.d/molk-deb-src.sources
  codename="$(. /etc/os-release; echo "${VERSION_CODENAME:-}")"
  {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # Each stanza whose suites are this Debian release, repeated with Types: deb-src.
      awk -v rel="$codename" '
        function flush() { if (s != "" && keep) print s; s = ""; keep = 0 }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        /^Types:/ { s = s "Types: deb-src\n"; next }
        /^Suites:/ { if ($0 ~ ("[[:space:]]" rel "([[:space:]-]|$)")) keep = 1 }
        { s = s $0 "\n" }
        END { flush() }' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
      # One-line entries of this release: the same line as deb-src.
      awk -v rel="$codename" '$1 == "deb" && $0 ~ ("[[:space:]]" rel "([[:space:]-]|$)") {
        $1 = "deb-src"; print }' /etc/apt/sources.list | sed '1s/^/# one-line\n/' || true
    fi
  } > "$out.new"
  if [ ! -s "$out.new" ]; then
    rm -f "$out.new"
    echo "qt-windows: no Debian $codename sources found to derive a deb-src entry from" >&2
    exit 1
  fi
  if grep -q '^# one-line' "$out.new"; then
    # deb822 and one-line entries cannot share a file.
    sed -n '/^# one-line/,$p' "$out.new" | tail -n +2 > /etc/apt/sources.list.d/molk-deb-src.list
    sed -i '/^# one-line/,$d' "$out.new"
  fi
  if [ -s "$out.new" ]; then mv "$out.new" "$out"; else rm -f "$out.new"; fi
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
}

src_root="$cache/src"
mkdir -p "$src_root"
src="$(find "$src_root" -maxdepth 1 -type d -name "qt6-base-$version*" | head -n1)"
if [ -z "$src" ]; then
  ensure_deb_src
  command -v dpkg-source >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends dpkg-dev
  (cd "$src_root" && apt-get source -q "qt6-base=$(dpkg-query -W -f='${Version}' libqt6core6)" >&2)
  src="$(find "$src_root" -maxdepth 1 -type d -name "qt6-base-$version*" | head -n1)"
  [ -n "$src" ] || { echo "qt-windows: apt-get source did not leave qt6-base-$version" >&2; exit 1; }
fi

build="$cache/build-qt-$version-$hash"
rm -rf "$build" "$prefix"
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${options[@]}" >&2
cmake --build "$build" -j"$jobs" >&2
cmake --install "$build" >&2
rm -rf "$build"
date -u +%FT%TZ > "$stamp"
echo "$prefix"
