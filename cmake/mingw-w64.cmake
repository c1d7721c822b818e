# Cross build for 64-bit Windows with MinGW-w64 on a POSIX host:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model compilers are needed: the win32 model has no
# std::thread. Programs are linked statically, so that no MinGW DLL has to
# travel with them, and the tests run under Wine (see cmake/with-wine, which
# gives them a prefix of their own and a running wineserver).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUAYMARK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUAYMARK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUAYMARK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUAYMARK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUAYMARK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest, and test discovery, start every Windows program through Wine
# (cmake/wine-run, which tries a start again that Wine itself failed).
find_program(QUAYMARK_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUAYMARK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${QUAYMARK_WINE})
endif()

# GoogleTest is built from its sources for this target.
set(QUAYMARK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
