# Cross build for Windows x86_64 (see mingw-w64-common.cmake).
set(TABULON_WIN_ARCH x86_64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
