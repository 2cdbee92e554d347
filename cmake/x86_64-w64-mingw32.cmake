# Cross-builds foveal for Windows on x86-64 on a Debian machine, with
# mingw-w64's compiler in its posix-thread variant (the win32 one has no
# std::thread), every library linked in: the programs need of Windows only
# its own system DLLs.
#
#   cmake -S . -B build-windows --toolchain cmake/x86_64-w64-mingw32.cmake
#
# The programs it builds run here under Wine (scripts/install-deps windows).
# ICU has no mingw-w64 build in Debian: cmake/windows.cmake compiles its
# common library from Debian's own source of the ICU the machine has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# libstdc++, libgcc and winpthread linked in: a Windows machine has none of them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
