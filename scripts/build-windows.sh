#!/usr/bin/env bash
# build-windows.sh [build-dir]: cross-builds the Windows program on Debian.
#
# Installs the Debian packages that are missing, builds the codec libraries
# that JUCE needs as static Windows libraries from Debian's own source packages
# (into <build-dir>/deps/prefix, kept between runs), then MORVADE.exe, the
# fixture plug-ins as Windows VST3 bundles and the test programs that run under
# Wine, and last the users' zip (<build-dir>/MORVADE-windows.zip).
#
# MORVADE_BUILD_JOBS sets the number of parallel jobs (default 3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-win}")"
jobs="${MORVADE_BUILD_JOBS:-3}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
. "$root/scripts/apt.sh"
deps="$build/deps"
prefix="$deps/prefix"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_NODIRECT=1
# The Windows build precompiles the framework's headers; ccache can reuse
# objects made with them only with these allowances.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

log() { printf '== %s\n' "$*"; }

# ---- Packages -----------------------------------------------------------------
wanted=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
        dpkg-dev cmake ninja-build ccache pkg-config googletest juce-modules-source)
missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
apt_updated=0
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt_get update -qq
    apt_updated=1
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- Codec libraries for Windows, from Debian's source packages ----------------
# Bump when the way they are built changes: the prefix is then built again.
deps_recipe="codecs-1"
source_packages=(libogg libvorbis flac libpng1.6 libjpeg-turbo)

# Adds deb-src entries for the mirrors that the machine's Debian sources name.
ensure_deb_src() {
    if apt-get source --print-uris -qq libogg >/dev/null 2>&1; then
        return
    fi
    local list=/etc/apt/sources.list.d/morvade-deb-src.sources
    log "adding deb-src entries ($list)"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[ \t]*deb([ \t]|\n|$)/ { sub(/Types:[ \t]*deb/, "Types: deb-src"); print }' \
            /etc/apt/sources.list.d/debian.sources | $sudo_cmd tee "$list" >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
            | grep -i debian | sed 's/^deb /deb-src /' \
            | $sudo_cmd tee /etc/apt/sources.list.d/morvade-deb-src.list >/dev/null
    fi
    apt_get update -qq
}

# Fetches and unpacks one source package (Debian's patches applied) into $deps/src,
# newest version first; a version whose files the mirror no longer has is skipped.
fetch_source() {
    local package="$1" version
    mkdir -p "$deps/src/$package"
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq); do
        rm -rf "$deps/src/$package" && mkdir -p "$deps/src/$package"
        if (cd "$deps/src/$package" && apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1); then
            (cd "$deps/src/$package" && dpkg-source -q --no-check -x ./*.dsc tree >/dev/null)
            echo "$package $version" >> "$deps/versions.txt"
            return
        fi
    done
    echo "no source of $package could be fetched" >&2
    exit 1
}

# Configures, builds and installs one CMake project for Windows into the prefix.
build_dep() {
    local package="$1"; shift
    log "building $package"
    cmake -S "$deps/src/$package/tree" -B "$deps/build/$package" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMORVADE_WINDOWS_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" > "$deps/build/$package.log" 2>&1 \
        || { cat "$deps/build/$package.log"; exit 1; }
    cmake --build "$deps/build/$package" -j "$jobs" --target install >> "$deps/build/$package.log" 2>&1 \
        || { tail -50 "$deps/build/$package.log"; exit 1; }
}

if [ "$(cat "$prefix/.recipe" 2>/dev/null)" != "$deps_recipe" ]; then
    rm -rf "$deps"
    mkdir -p "$deps/src" "$deps/build" "$prefix"
    ensure_deb_src
    [ "$apt_updated" -eq 1 ] || apt_get update -qq
    for p in "${source_packages[@]}"; do fetch_source "$p"; done

    zlib_static=/usr/x86_64-w64-mingw32/lib/libz.a
    build_dep libogg -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
    build_dep libvorbis -DBUILD_TESTING=OFF
    # Without the stack protector: it would need libssp beside the program.
    build_dep flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
        -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF -DWITH_OGG=ON
    build_dep libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_LIBRARY="$zlib_static" -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
    build_dep libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    # JUCE reads the JPEG headers inside a namespace of its own after windows.h:
    # the Windows jconfig.h would then skip its "boolean", so it is made
    # unconditional; JUCE's loader also includes jpegint.h.
    perl -0pi -e 's/#ifndef __RPCNDR_H__[^\n]*\n(typedef unsigned char boolean;)\n#endif/$1/' \
        "$prefix/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"
    cp "$deps/src/libjpeg-turbo/tree/jpegint.h" "$prefix/include/"
    # GoogleTest for the Windows test programs, from Debian's googletest sources.
    mkdir -p "$deps/src/googletest"
    ln -sfn /usr/src/googletest "$deps/src/googletest/tree"
    build_dep googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON

    rm -rf "$deps/build"
    echo "$deps_recipe" > "$prefix/.recipe"
fi

# ---- The program, the fixture plug-ins and the test programs -------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMORVADE_WINDOWS_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DMORVADE_BENCH=OFF -DMORVADE_TESTS=ON \
        -DGTest_DIR="$prefix/lib/cmake/GTest" \
        -DJUCE_DIR="$(dirname "$(dpkg -L juce-modules-source | grep /JUCEConfig.cmake$)")"
fi
log "building the program, the fixture plug-ins and the test programs"
cmake --build "$build" -j "$jobs"

# ---- The users' zip --------------------------------------------------------------
log "packing the zip"
stage="$build/package/MORVADE"
rm -rf "$build/package" && mkdir -p "$stage"
# Without its symbol table the program is about 40 % smaller.
x86_64-w64-mingw32-strip -o "$stage/MORVADE.exe" "$build/app/MORVADE_artefacts/Release/MORVADE.exe"
cp "$root/app/windows/README-Windows.txt" "$stage/README.txt"
(cd "$build/package" && cmake -E tar cf "$build/MORVADE-windows.zip" --format=zip MORVADE)
log "done: $build/app/MORVADE_artefacts/Release/MORVADE.exe, $build/MORVADE-windows.zip"
