#!/usr/bin/env bash
# The installed project as a user and another project see it.
#
#   install_test.sh prefix|deb BUILD_DIR VERSION PROGRAMS MAN_PAGES
#
# prefix: `cmake --install --strip` of BUILD_DIR into a temporary prefix.  deb: the Debian
# package that cpack builds from BUILD_DIR, its fields read and its files unpacked into a
# temporary root.  Either way the tree must hold every program of PROGRAMS (the built
# executables' paths) stripped and running, every man page of MAN_PAGES (both
# comma-separated), the libraries' headers and the
# licence; and a small program of its own (consumer/) must build against the installed
# libraries with find_package(file8b) and with pkg-config, and run.
#
# The build's compiler and the flags its objects need (the sanitizers) come in CXX and
# CONSUMER_FLAGS; cmake and cpack in CMAKE and CPACK.
set -euo pipefail

mode=$1 build=$2 version=$3
IFS=, read -r -a programs <<<"$4"
IFS=, read -r -a pages <<<"${5-}"
here=$(cd "$(dirname "$0")" && pwd)
: "${CXX:=c++}" "${CONSUMER_FLAGS:=}" "${CMAKE:=cmake}" "${CPACK:=cpack}"

work=$(mktemp -d "${TMPDIR:-/tmp}/file8b-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install test ($mode): $*" >&2
  exit 1
}

# Whether the ELF file $1 has a section named $2.  readelf's whole output is read first: under
# pipefail, `readelf | grep -q` fails whenever grep stops reading before readelf has written.
has_section() {
  local sections
  sections=$(readelf -S --wide "$1") || return 2
  grep -qF -- "$2" <<<"$sections"
}

# The programs: there, stripped (the build's own copy is not) and answering --help.
check_programs() {
  local root=$1 built
  for built in "${programs[@]}"; do
    local exe=$root/bin/${built##*/}
    [ -x "$exe" ] || fail "$exe is missing"
    has_section "$built" .symtab || fail "the build's $built has no symbols"
    if has_section "$exe" .symtab; then fail "$exe is not stripped"; fi
    "$exe" --help >/dev/null || fail "$exe --help failed"
  done
}

# The man pages: compressed, each with its title and the name line help2man gives it.
check_pages() {
  local root=$1 page
  for page in "${pages[@]}"; do
    local file=$root/share/man/man1/$page.1.gz text
    [ -f "$file" ] || fail "$file is missing"
    text=$(gzip -dc "$file") || fail "$file is not gzip data"
    grep -q "^\.TH ${page^^} \"1\"" <<<"$text" || fail "$file has no title for $page"
    grep -qF -- "$page \\- " <<<"$text" || fail "$file has no name line for $page"
  done
}

# A program of its own, built and run against the tree at `root` in both ways.
check_consumer() {
  local root=$1 out
  [ -f "$root/share/doc/file8b/LICENSE" ] || fail "the licence is not installed"
  for h in recio/recio.hpp pointfile/pointfile.hpp geometry/geometry.hpp; do
    [ -f "$root/include/file8b/$h" ] || fail "include/file8b/$h is missing"
  done
  # Archives with GCC's intermediate code would be optimised again in every program linked.
  local archive
  for archive in $(find "$root" -name 'libfile8b_*.a'); do
    if has_section "$archive" .gnu.lto_; then
      fail "$archive holds intermediate code for link-time optimisation"
    fi
  done
  [ "$(find "$root" -name 'libfile8b_*.a' | wc -l)" -eq 3 ] || fail "not three libraries"

  "$CMAKE" -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$root" \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$CONSUMER_FLAGS" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "find_package(file8b) failed"; }
  "$CMAKE" --build "$work/consumer" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "the consumer does not build with find_package"; }

  local pcdir
  pcdir=$(dirname "$(find "$root" -name file8b-pointfile.pc | head -1)")
  local flags
  flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs file8b-pointfile file8b-geometry) ||
    fail "pkg-config does not know file8b-pointfile and file8b-geometry in $pcdir"
  # shellcheck disable=SC2086  # the flags are words
  "$CXX" -std=c++20 $CONSUMER_FLAGS "$here/consumer/consumer.cpp" $flags -o "$work/consumer-pc" ||
    fail "the consumer does not build with pkg-config"

  for exe in "$work/consumer/consumer" "$work/consumer-pc"; do
    mkdir -p "$work/run" && rm -f "$work/run/points.txt"
    out=$(cd "$work/run" && "$exe") || fail "$exe failed"
    grep -qx "consumer: point 17 at 321800.125 6849900.500 1374.250, bearing 100 grads, 5 m" \
      <<<"$out" || fail "$exe printed: $out"
  done
  rm -rf "$work/consumer" "$work/consumer-pc"
}

case $mode in
  prefix)
    "$CMAKE" --install "$build" --prefix "$work/prefix" --strip >"$work/install.log" ||
      fail "cmake --install failed"
    root=$work/prefix
    ;;
  deb)
    "$CPACK" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log" >&2; fail "cpack failed"; }
    debs=("$work"/deb/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
    deb=${debs[0]}
    [ "$(dpkg-deb --field "$deb" Package)" = file8b ] || fail "the package is not named file8b"
    [ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the version is not $version"
    depends=$(dpkg-deb --field "$deb" Depends)
    grep -q 'libc6' <<<"$depends" || fail "Depends lacks libc6: $depends"
    if [[ " ${programs[*]} " == *"/carte "* ]]; then
      grep -q 'libgdal' <<<"$depends" || fail "Depends lacks GDAL: $depends"
    fi
    dpkg-deb -x "$deb" "$work/root"
    root=$work/root/usr
    ;;
  *) fail "unknown mode $mode" ;;
esac

check_programs "$root"
check_pages "$root"
check_consumer "$root"
echo "install test ($mode): ${#programs[@]} programs, ${#pages[@]} man pages, the libraries" \
  "through find_package and pkg-config: passed"
