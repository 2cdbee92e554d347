# Cross-builds foveal for Linux on arm64 (aarch64) on an x86-64 Debian machine,
# with Debian's cross compiler and the arm64 libraries installed beside the
# machine's own (multiarch: `scripts/install-deps arm64`).
#
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
#
# The programs it builds run here under qemu-user (binfmt_misc).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and headers come from the arm64 multiarch folders, found through
# the compiler's own triplet; the tools that run during the build (ICU's
# icupkg and genccode, pkg-config's wrapper) are the machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the arm64 libraries")
# The Debian package is for arm64, whatever dpkg says of this machine.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
