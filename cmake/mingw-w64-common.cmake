# What the two Windows toolchain files share: Debian's mingw-w64 -posix
# compilers (only those have std::thread and std::mutex), static links (no
# runtime DLL has to lie beside the programs), the cache of
# scripts/deps-windows.sh (minizip, GoogleTest per target: TABULON_WIN_CACHE
# in the environment, else build-windeps/), and Wine to run the tests.
# REQUIRES: TABULON_WIN_ARCH (i686 or x86_64) set by the including file.
set(CMAKE_SYSTEM_NAME Windows)
set(TABULON_WIN_TRIPLE ${TABULON_WIN_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${TABULON_WIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TABULON_WIN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TABULON_WIN_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${TABULON_WIN_TRIPLE}-dlltool CACHE FILEPATH "")
set(CMAKE_AR ${TABULON_WIN_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TABULON_WIN_TRIPLE}-ranlib CACHE FILEPATH "")

if(DEFINED ENV{TABULON_WIN_CACHE})
  set(TABULON_WIN_DEPS "$ENV{TABULON_WIN_CACHE}/${TABULON_WIN_ARCH}")
else()
  set(TABULON_WIN_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windeps/${TABULON_WIN_ARCH}")
endif()
get_filename_component(TABULON_WIN_DEPS "${TABULON_WIN_DEPS}" ABSOLUTE)

set(CMAKE_FIND_ROOT_PATH /usr/${TABULON_WIN_TRIPLE} ${TABULON_WIN_DEPS})
# zlib statically: libz.a, never the import library of zlib1.dll.
set(ZLIB_LIBRARY /usr/${TABULON_WIN_TRIPLE}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${TABULON_WIN_TRIPLE}/include CACHE PATH "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TABULON_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# ctest and gtest_discover_tests run the test programs through Wine, each run
# bounded and with its output through a file (scripts/run-under-wine.sh).
get_filename_component(TABULON_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/run-under-wine.sh"
                       ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${TABULON_WINE_RUN})
