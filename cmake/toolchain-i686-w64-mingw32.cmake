# Cross build for Windows i686, the target hosts load (see
# mingw-w64-common.cmake).
set(TABULON_WIN_ARCH i686)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Single-precision arithmetic in SSE registers, not the x87 unit whose
# extended precision rounds twice (the progress fraction must be the float
# quotient on every target).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
