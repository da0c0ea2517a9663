# Shared part of the mingw-w64 toolchain files; ZP_MINGW_PREFIX names the target.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${ZP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${ZP_MINGW_PREFIX}-windres)
set(ZP_WIDL            ${ZP_MINGW_PREFIX}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${ZP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every program and library carries its own runtime: Wine cannot find the mingw runtime
# DLLs, and a program that misses one fails without a word.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--kill-at")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--kill-at")
