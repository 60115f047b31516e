#!/usr/bin/env bash
# Installs an optimised build of the library into a scratch prefix and uses it
# as a host does: checks the installed tree (library with soname and version,
# message texts beside it, public headers only, CMake package, pkg-config
# file), checks that the library exports exactly what its version script
# names, builds a small host against it once with find_package and once with
# pkg-config, runs it linked and loaded with dlopen, and builds the Debian
# packages of the tree (the command-line program's too), checks their fields
# and files, and runs the program unpacked from them in a scratch root.
#
#   check-install.sh SOURCE_DIR WORK_DIR [JOBS]
set -euo pipefail

src=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
jobs=${3:-4}
here="$src/tests/packaging"
cxx=${CXX:-c++}

release="$work/release"
stage="$work/stage"
prefix="$work/prefix"

step() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

step "optimised build of the library and the program"
cmake -S "$src" -B "$release" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKRMSSQL_BUILD_TESTS=OFF -DKRMSSQL_BUILD_TOOLS=ON -DKRMSSQL_BUILD_BENCH=OFF >/dev/null
cmake --build "$release" -j "$jobs" --target KRCoreMSSQL krmssql >/dev/null

# Installed in one place and then moved: nothing may depend on the prefix
# given at install time.
step "install, then move the tree"
rm -rf "$stage" "$prefix"
cmake --install "$release" --prefix "$stage" >/dev/null
mv "$stage" "$prefix"
lib="$prefix/lib"
inc="$prefix/include/KRCoreMSSQL"

step "installed files"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release/CMakeCache.txt")
major=${version%%.*}
[ -n "$version" ] || fail "no project version in the build tree"
real="libKRCoreMSSQL.so.$version"
[ -f "$lib/$real" ] && [ ! -L "$lib/$real" ] || fail "$real is not installed"
[ "$(readlink "$lib/libKRCoreMSSQL.so.$major")" = "$real" ] || fail "libKRCoreMSSQL.so.$major does not link to $real"
[ "$(readlink "$lib/libKRCoreMSSQL.so")" = "libKRCoreMSSQL.so.$major" ] || fail "libKRCoreMSSQL.so does not link to the soname"
dynamic=$(readelf -d "$lib/$real")
grep -q "Library soname: \[libKRCoreMSSQL.so.$major\]" <<<"$dynamic" || fail "soname is not libKRCoreMSSQL.so.$major"
! grep -Eq 'NEEDED.*lib(a|ub|t)san' <<<"$dynamic" || fail "the installed library is a sanitizer build"
! grep -Eq 'R(UN)?PATH' <<<"$dynamic" || fail "the installed library carries a build-tree search path"
cmp -s "$src/src/frame/KRCoreMSSQL_Res.txt" "$lib/KRCoreMSSQL_Res.txt" || fail "message texts are not beside the library"
for f in cmake/KRCoreMSSQL/KRCoreMSSQLConfig.cmake cmake/KRCoreMSSQL/KRCoreMSSQLConfigVersion.cmake \
         pkgconfig/KRCoreMSSQL.pc; do
  [ -f "$lib/$f" ] || fail "lib/$f is not installed"
done

step "public headers"
# Exactly the headers under src/ outside the ODBC implementation, in their folders.
want=$(cd "$src/src" && find . -name '*.h' -not -path './connection/odbc/*' | sort)
have=$(cd "$inc" && find . -type f | sort)
[ "$want" = "$have" ] || fail "installed headers differ from the public ones:
$(diff <(echo "$want") <(echo "$have") || true)"
[ -f "$inc/KRCoreMSSQL.h" ] || fail "the umbrella header is not installed"
while IFS= read -r hdr; do
  while IFS= read -r included; do
    [ -f "$inc/$included" ] || fail "${hdr#./} includes $included, which is not installed"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$inc/$hdr")
  ! grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sql|sqlext|sqltypes|sqlucode|uuid/uuid)\.h>' "$inc/$hdr" ||
    fail "${hdr#./} includes a header of the driver manager or libuuid"
done <<<"$have"

step "exported symbols match the version script"
map="$src/src/frame/KRCoreMSSQL.map"
# The patterns of the global section: plain ones name C symbols, those in
# extern "C++" { } name demangled C++ symbols.
c_patterns=() cxx_patterns=()
section="" block=""
while IFS= read -r line; do
  line=$(sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$line")
  case "$line" in
    global:*) section=global ;;
    local:*) section=local ;;
    'extern "C++" {'*) block=cxx ;;
    '};'|'}') block="" ;;
    *';')
      if [ "$section" = global ]; then
        if [ "$block" = cxx ]; then cxx_patterns+=("${line%;}"); else c_patterns+=("${line%;}"); fi
      fi ;;
  esac
done < <(perl -0pe 's{/\*.*?\*/}{}gs' "$map")
[ ${#c_patterns[@]} -gt 0 ] && [ ${#cxx_patterns[@]} -gt 0 ] || fail "could not read the patterns of $map"
mangled=$(nm -D --defined-only "$lib/$real" | awk '{print $NF}' | sort -u)
[ -n "$mangled" ] || fail "the library exports nothing"
demangled=$(c++filt <<<"$mangled")
unmatched=()
declare -A c_used=()
while IFS=$'\t' read -r m d; do
  ok=""
  if [[ $m == _Z* ]]; then
    for p in "${cxx_patterns[@]}"; do
      # shellcheck disable=SC2053
      if [[ $d == $p ]]; then ok=1; break; fi
    done
  else
    for p in "${c_patterns[@]}"; do
      # shellcheck disable=SC2053
      if [[ $m == $p ]]; then ok=1; c_used[$p]=1; break; fi
    done
  fi
  [ -n "$ok" ] || unmatched+=("$d")
done < <(paste <(echo "$mangled") <(echo "$demangled"))
[ ${#unmatched[@]} -eq 0 ] || fail "exported but not named by the version script:
$(printf '  %s\n' "${unmatched[@]}")"
for p in "${c_patterns[@]}"; do
  [ -n "${c_used[$p]:-}" ] || fail "the version script names $p, which the library does not export"
done
# Every factory has its release function, but for the index column: it is
# handed to an index description, which owns it from then on.
for get in $(grep -E '^GetDB' <<<"$mangled" | grep -vx 'GetDBIndexFieldInfo'); do
  grep -qx "FreeDB${get#GetDB}" <<<"$mangled" || fail "$get has no FreeDB${get#GetDB}"
done
# Nothing of the ODBC implementation beyond its two settings helpers.
odbc=$(grep -E '^kr::odbc::' <<<"$demangled" | grep -Ev '^kr::odbc::(SetSqlServerDriver|TranslateConnectionString)\(' || true)
[ -z "$odbc" ] || fail "the ODBC implementation leaks:
$odbc"

step "host built with find_package"
host="$work/host-cmake"
rm -rf "$host"
cmake -S "$here/host" -B "$host" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$host" -j "$jobs" >/dev/null
# Listings are read whole before grep looks at them: with pipefail, grep -q
# leaving early would fail the writer of a pipe.
! grep -q 'libKRCoreMSSQL' <<<"$(readelf -d "$host/host_dlopen")" || fail "host_dlopen links the library"
"$host/host_linked" "$lib"
"$host/host_dlopen" "$lib" "$lib/libKRCoreMSSQL.so.$major"
# By file name alone, through the loader's search path, as the application loads it.
LD_LIBRARY_PATH="$lib" "$host/host_dlopen" "$lib" "libKRCoreMSSQL.so.$major"
wrong="$work/host-wrong-version"
rm -rf "$wrong"
if cmake -S "$here/host" -B "$wrong" -DCMAKE_PREFIX_PATH="$prefix" \
     -DKRMSSQL_WANTED_VERSION=$((major + 1)).0 >/dev/null 2>&1; then
  fail "find_package accepts version $((major + 1)).0 of a $version package"
fi

step "host built with pkg-config"
export PKG_CONFIG_PATH="$lib/pkgconfig"
[ "$(pkg-config --modversion KRCoreMSSQL)" = "$version" ] || fail "pkg-config reports another version"
libdir=$(pkg-config --variable=libdir KRCoreMSSQL)
[ "$(cd "$libdir" && pwd -P)" = "$(cd "$lib" && pwd -P)" ] || fail "pkg-config's libdir is not the installed one"
flags=(-std=c++20 -Wall -Wextra -Wpedantic -Werror -O1)
read -r -a cflags <<<"$(pkg-config --cflags KRCoreMSSQL)"
read -r -a libs <<<"$(pkg-config --libs KRCoreMSSQL)"
"$cxx" "${flags[@]}" "${cflags[@]}" -DHOST_LINKED "$here/host/host.cxx" -o "$work/host_linked_pc" \
  "${libs[@]}" "-Wl,-rpath,$libdir"
"$cxx" "${flags[@]}" "${cflags[@]}" "$here/host/host.cxx" -o "$work/host_dlopen_pc" -ldl
"$work/host_linked_pc" "$lib"
"$work/host_dlopen_pc" "$lib" "$lib/libKRCoreMSSQL.so.$major"

step "Debian packages"
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "skipped: dpkg-deb or dpkg-shlibdeps is missing"
  exit 0
fi
debs="$work/debs"
rm -rf "$debs"
(cd "$release" && cpack -G DEB -B "$debs" >"$work/cpack.log" 2>&1) || fail "cpack failed (see $work/cpack.log)"
runtime=$(ls "$debs"/libkrcoremssql"${major}"_*.deb)
dev=$(ls "$debs"/libkrcoremssql-dev_*.deb)
depends=$(dpkg-deb -f "$runtime" Depends)
for d in libodbc2 libuuid1 libstdc++6 libc6; do
  grep -q "\b$d\b" <<<"$depends" || fail "the runtime package does not depend on $d ($depends)"
done
grep -q 'tdsodbc' <<<"$(dpkg-deb -f "$runtime" Suggests)" || fail "the runtime package does not suggest tdsodbc"
grep -q "libkrcoremssql$major (= $version)" <<<"$(dpkg-deb -f "$dev" Depends)" ||
  fail "the development package does not depend on its runtime package"
files=$(dpkg-deb -c "$runtime" | awk '{print $6}')
for f in "./usr/lib/$real" "./usr/lib/libKRCoreMSSQL.so.$major" ./usr/lib/KRCoreMSSQL_Res.txt; do
  grep -qx "$f" <<<"$files" || fail "the runtime package lacks $f"
done
! grep -q '/include/' <<<"$files" || fail "the runtime package holds headers"
grep -q 'shlibs' <<<"$(dpkg-deb --ctrl-tarfile "$runtime" | tar -t)" || fail "the runtime package has no shlibs file"
files=$(dpkg-deb -c "$dev" | awk '{print $6}')
for f in ./usr/include/KRCoreMSSQL/KRCoreMSSQL.h ./usr/lib/libKRCoreMSSQL.so \
         ./usr/lib/cmake/KRCoreMSSQL/KRCoreMSSQLConfig.cmake ./usr/lib/pkgconfig/KRCoreMSSQL.pc; do
  grep -qx "$f" <<<"$files" || fail "the development package lacks $f"
done
! grep -q 'connection/odbc' <<<"$files" || fail "the development package holds ODBC implementation headers"

step "the program's package"
tool=$(ls "$debs"/krmssql_*.deb)
tool_depends=$(dpkg-deb -f "$tool" Depends)
grep -q "libkrcoremssql$major (= $version)" <<<"$tool_depends" ||
  fail "the program's package does not depend on libkrcoremssql$major (= $version) ($tool_depends)"
for d in libsodium23 libsqlite3-0; do
  grep -q "\b$d\b" <<<"$tool_depends" || fail "the program's package does not depend on $d ($tool_depends)"
done
files=$(dpkg-deb -c "$tool" | awk '{print $6}')
for f in ./usr/bin/krmssql ./usr/share/krmssql/examples/shop.db ./usr/share/krmssql/examples/shop.sql; do
  grep -qx "$f" <<<"$files" || fail "the program's package lacks $f"
done
! grep -q 'libKRCoreMSSQL' <<<"$files" || fail "the program's package holds a copy of the library"

# Unpacked as dpkg would install them, in a scratch root: the program runs
# with the packaged library and finds its packaged example.
root="$work/root"
rm -rf "$root"
mkdir -p "$root"
for deb in "$runtime" "$dev" "$tool"; do dpkg -x "$deb" "$root"; done
# Only search paths relative to the program itself, none of the build tree.
while IFS= read -r dir; do
  [[ $dir == '$ORIGIN'* ]] || fail "the packaged program searches $dir for libraries"
done < <(readelf -d "$root/usr/bin/krmssql" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p' | tr ':' '\n')
loaded=$(LD_LIBRARY_PATH="$root/usr/lib" ldd "$root/usr/bin/krmssql" | grep 'libKRCoreMSSQL' || true)
grep -q "=> $root/usr/lib/libKRCoreMSSQL.so.$major" <<<"$loaded" ||
  fail "the packaged program does not load the packaged library ($loaded)"
report=$(cd / && LD_LIBRARY_PATH="$root/usr/lib" "$root/usr/bin/krmssql" example) ||
  fail "the packaged program failed to run krmssql example"
tables=$(grep -ci '^CREATE TABLE' "$src/examples/shop.sql")
grep -qx "$tables tables, .*" <<<"$report" || fail "the packaged program's report is not of the example's $tables tables:
$report"
grep -qx 'table customer' <<<"$report" || fail "the packaged program's report names no table of the example:
$report"
echo "all checks passed"
