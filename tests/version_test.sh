#!/usr/bin/env bash
# The build names itself: what the DLL's version resource says against git, and
# what frame/plugin_version.cmake writes for each state of a repository.
#   version_test.sh dll WINE_RUN VERSION_TEST_EXE DLL SOURCE_DIR
#     the version resource of a working build (read under Wine with
#     GetFileVersionInfoW) names VERSION, HEAD and whether tracked files differ
#     from HEAD, as git sees the source tree now ("nieznany" without git)
#   version_test.sh script SOURCE_DIR
#     the header written for a clean tree, a changed one, a new commit, a
#     release package, a tree without git; written only when its text changes
set -u
mode=$1
fail=0
expect() {  # description, expected, found
  if [ "$2" = "$3" ]; then echo "ok: $1"; else
    echo "FAIL: $1"; echo "  expected: $2"; echo "  found:    $3"; fail=1; fi
}
field() { sed -n "s/^$1=//p" <<<"$2" | tr -d '\r'; }
absent() { grep -qx "$1 (none)" <<<"$(tr -d '\r' <<<"$2")" && echo absent || echo present; }

case $mode in
dll)
  wine_run=$2 program=$3 dll=$4 src=$5
  version=$(cat "$src/VERSION")
  # Without git, or outside a checkout, the build names no commit.
  if ! head=$(git -C "$src" rev-parse --verify --quiet HEAD 2>/dev/null); then
    head=nieznany suffix="" comments="commit nieznany"
  elif [ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
    suffix="" comments="commit $head, bez niezatwierdzonych zmian"
  else
    suffix="+zmiany" comments="commit $head, zmiany niezatwierdzone"
  fi
  # Wine's drive Z: is the root of the Unix file system.
  out=$("$wine_run" "$program" "Z:${dll//\//\\}") ||
    { echo "FAIL: version_test.exe could not read $dll"; echo "$out"; exit 1; }
  echo "$out"
  echo "(expected from git: HEAD $head${suffix:+, tracked files changed}; rebuild if the tree changed since)"
  expect "fixed file version" "$version.0" "$(field "fixed file version" "$out")"
  expect "fixed product version" "$version.0" "$(field "fixed product version" "$out")"
  expect "a working build is flagged private (VS_FF_PRIVATEBUILD)" "0x00000008" "$(field "fixed flags" "$out")"
  expect "translation: Polish, code page 1250" "041504E2" "$(field translation "$out")"
  expect "FileVersion" "$version.0" "$(field FileVersion "$out")"
  expect "ProductVersion: version, a working build and the commit's first ten digits" \
    "$version.0, kompilacja robocza, commit ${head:0:10}$suffix" "$(field ProductVersion "$out")"
  expect "Comments: the whole commit and the tree's state" "$comments" "$(field Comments "$out")"
  expect "PrivateBuild: a working build" "kompilacja robocza, commit ${head:0:10}$suffix" "$(field PrivateBuild "$out")"
  expect "no SpecialBuild" absent "$(absent SpecialBuild "$out")"
  expect "OriginalFilename" "MinusGrupy.dll" "$(field OriginalFilename "$out")"
  ;;
script)
  src=$2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  repo=$work/repo
  header=$work/plugin_version.h
  git init -q "$repo"
  g() { git -C "$repo" -c user.name=t -c user.email=t@example.invalid "$@"; }
  printf 'a\n' >"$repo/a.txt"
  g add a.txt && g commit -qm one
  write() {  # [release package: ON|OFF] [git program; empty: none]
    cmake -DTEMPLATE="$src/frame/plugin_version.h.in" -DOUTPUT="$header" -DSOURCE_DIR="$repo" \
      -DGIT="${2-$(command -v git)}" -DVERSION_MAJOR=1 -DVERSION_MINOR=2 -DVERSION_PATCH=0 \
      -DRELEASE_PACKAGE="${1:-OFF}" -P "$src/frame/plugin_version.cmake" || echo "FAIL: the script failed"
  }
  # The value of a #define or of a constant (through the macro it names), quotes removed.
  value() {
    local v
    v=$(sed -n -e "s/^#define $1 //p" -e "s/^inline constexpr [a-z]* $1\(\[\]\)\? = \(.*\);$/\2/p" "$header")
    if [[ $v =~ ^PLUGIN_[A-Z_]+$ ]]; then value "$v"; else tr -d '"' <<<"$v"; fi
  }
  check_state() {  # what, commit, ProductVersion, Comments, PrivateBuild ("-": none), clean, release, build
    expect "$1: kPluginCommit" "$2" "$(value PLUGIN_COMMIT_TEXT)"
    expect "$1: ProductVersion" "$3" "$(value PLUGIN_PRODUCT_VERSION_STR)"
    expect "$1: Comments" "$4" "$(value PLUGIN_COMMENTS)"
    if [ "$5" = - ]; then
      expect "$1: no PrivateBuild, flags 0" "|0" "$(value PLUGIN_PRIVATE_BUILD)|$(value PLUGIN_FILE_FLAGS)"
    else
      expect "$1: PrivateBuild, flagged" "$5|VS_FF_PRIVATEBUILD" "$(value PLUGIN_PRIVATE_BUILD)|$(value PLUGIN_FILE_FLAGS)"
    fi
    expect "$1: kPluginTreeClean, kPluginRelease, kPluginBuild" "$6 $7 $8" \
      "$(value kPluginTreeClean) $(value kPluginRelease) $(value kPluginBuild)"
  }

  one=$(g rev-parse HEAD)
  write
  expect "kPluginVersion" "1.2.0" "$(value kPluginVersion)"
  expect "version numbers" "1,2,0,0 1.2.0.0" "$(value PLUGIN_VERSION_NUM) $(value PLUGIN_VERSION_STR)"
  check_state "clean tree" "$one" "1.2.0.0, kompilacja robocza, commit ${one:0:10}" "commit $one, bez niezatwierdzonych zmian" \
    "kompilacja robocza, commit ${one:0:10}" true false "kompilacja robocza"

  touch -d @1000000000 "$header"
  write
  expect "nothing changed: the header is not written again" 1000000000 "$(stat -c %Y "$header")"

  printf 'new\n' >"$repo/untracked.txt"
  write
  expect "a file git does not track leaves the tree clean" "$one" "$(value kPluginCommit)"

  write ON
  check_state "release package, clean tree" "$one" "1.2.0.0, wydanie, commit ${one:0:10}" \
    "wydanie 1.2.0, commit $one, bez niezatwierdzonych zmian" - true true wydanie

  printf 'b\n' >>"$repo/a.txt"
  write
  check_state "changed tracked file" "$one+zmiany" "1.2.0.0, kompilacja robocza, commit ${one:0:10}+zmiany" \
    "commit $one, zmiany niezatwierdzone" "kompilacja robocza, commit ${one:0:10}+zmiany" false false \
    "kompilacja robocza"
  write ON
  check_state "release package, changed tree" "$one+zmiany" "1.2.0.0, pakiet spoza wydania, commit ${one:0:10}+zmiany" \
    "commit $one, zmiany niezatwierdzone" "pakiet spoza wydania, commit ${one:0:10}+zmiany" false false \
    "pakiet spoza wydania"

  g add a.txt
  write
  expect "a staged change still counts" "$one+zmiany" "$(value kPluginCommit)"

  g commit -qm two
  two=$(g rev-parse HEAD)
  write
  check_state "new commit" "$two" "1.2.0.0, kompilacja robocza, commit ${two:0:10}" "commit $two, bez niezatwierdzonych zmian" \
    "kompilacja robocza, commit ${two:0:10}" true false "kompilacja robocza"

  write OFF ""
  check_state "no git program" nieznany "1.2.0.0, kompilacja robocza, commit nieznany" "commit nieznany" \
    "kompilacja robocza, commit nieznany" false false "kompilacja robocza"
  rm -rf "$repo/.git"
  write ON
  check_state "not a git checkout, release package" nieznany "1.2.0.0, pakiet spoza wydania, commit nieznany" "commit nieznany" \
    "pakiet spoza wydania, commit nieznany" false false "pakiet spoza wydania"
  ;;
*) echo "usage: $0 dll|script ..." >&2; exit 2 ;;
esac
exit $fail
