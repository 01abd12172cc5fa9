# Cross build for 64-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZEPHRA_BUILD_UI=OFF
# The compilers of mingw-w64-qt.cmake, linked statically: zephra-send.exe and
# the plain tests run with no DLL beside them. (The windowed panel links the
# runtime shared, with Qt's DLLs; see scripts/build-windows.sh.)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-qt.cmake)

# One self-contained .exe: no libgcc, libstdc++ or winpthread DLL to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
