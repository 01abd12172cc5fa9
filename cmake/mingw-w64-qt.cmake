# Toolchain for building Qt for Windows itself (scripts/build-qt-windows.sh):
# the -posix mingw-w64 compilers and nothing else. Unlike
# mingw-w64-x86_64.cmake it links the runtime dynamically, as Qt's shared
# DLLs expect; the runtime DLLs ship beside them. The -posix compilers: the
# default (win32 thread model) ones lack std::mutex and std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEPHRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEPHRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEPHRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEPHRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEPHRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
