# The shipping build: 32-bit Windows (i686), posix-thread mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZP_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
