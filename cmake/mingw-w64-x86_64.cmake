# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain.
#
# The posix thread model is needed: the win32 one has no std::thread, which the
# engine and JUCE use. Libraries built for Windows (the codecs, GoogleTest) live
# in a prefix that the build script passes as MORVADE_WINDOWS_PREFIX; pkg-config
# looks there and in the toolchain's own folder (zlib), never at the Linux ones.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVADE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${MORVADE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVADE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MORVADE_MINGW_TRIPLE}-windres)
set(CMAKE_AR           /usr/bin/${MORVADE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${MORVADE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed on to the try_compile projects that CMake runs while configuring.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVADE_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVADE_MINGW_TRIPLE})
if(MORVADE_WINDOWS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${MORVADE_WINDOWS_PREFIX})
    set(ENV{PKG_CONFIG_LIBDIR}
        "${MORVADE_WINDOWS_PREFIX}/lib/pkgconfig:${MORVADE_WINDOWS_PREFIX}/share/pkgconfig:/usr/${MORVADE_MINGW_TRIPLE}/lib/pkgconfig")
else()
    set(ENV{PKG_CONFIG_LIBDIR} "/usr/${MORVADE_MINGW_TRIPLE}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Host packages (JUCE's CMake support with its Linux juceaide) stay visible.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# One copy of the C and C++ runtimes and of every library inside each binary:
# the program then needs no DLL beside it, and a VST3 module never meets a
# second zlib or libstdc++ in the host process.
add_link_options(-static -static-libgcc -static-libstdc++)
