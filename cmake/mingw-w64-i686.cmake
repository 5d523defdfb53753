# Cross build for 32-bit x86 Windows with Debian's mingw-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The POSIX thread model is the one whose runtime carries libgomp and
# std::thread; its libraries are linked statically (see cmake/windows.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ZYNCH_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZYNCH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZYNCH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZYNCH_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ZYNCH_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${ZYNCH_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZYNCH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
