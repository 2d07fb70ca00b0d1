# CMake toolchain file: cross compile for 64-bit Windows with Debian's MinGW-w64.
#
#   apt-get install -y --no-install-recommends g++-mingw-w64-x86-64
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The "-posix" compiler variants use the posix thread model (winpthreads), which
# std::thread, std::mutex and std::condition_variable need. The unsuffixed
# x86_64-w64-mingw32-g++ defaults (via update-alternatives) to the "-win32"
# thread model on Debian, so it is not used here.
#
# Executables are linked fully static, so they need no MinGW DLLs
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll) at run time.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLE}-windres)

# Look for headers, libraries and packages only in the MinGW sysroot;
# look for build-time programs on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static C and C++ runtimes and static winpthreads.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The program is one .exe: libraries are linked in, not taken from DLLs.
set(ZLIB_USE_STATIC_LIBS ON)

# Let ctest and add_test() run the .exe files through wine when it is installed
# (Debian packages wine64 and wine). Can be overridden on the command line.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  if(EXISTS /usr/bin/wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
  elseif(EXISTS /usr/lib/wine/wine64)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
  endif()
endif()
