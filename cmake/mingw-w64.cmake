# Cross-builds the Windows program with Debian's mingw-w64 for 64-bit Windows: the posix-thread
# compilers (std::thread and std::mutex work), every runtime linked in, so the program is one .exe
# with no DLL beside it. Programs built here run on this machine under Wine, which is how CTest
# runs the Windows tests.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and headers from the cross environment only; programs (wine, ImageMagick) from ours.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(STRIP_WINE wine)
if(STRIP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${STRIP_WINE})
endif()
