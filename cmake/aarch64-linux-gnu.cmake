# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu compiler. Programs the build
# runs (test discovery) and the tests themselves run under qemu-aarch64 (qemu-user), which
# finds the ARM dynamic loader and C library in the sysroot Debian's cross packages install.
# ARM has no SSE2, so this is the build that runs the portable twins of the fast paths.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUORBEL_ARM_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QUORBEL_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORBEL_ARM_TRIPLE}-g++)

# Headers, libraries and CMake packages come from the ARM side only; the tools the build runs
# come from the build machine.
set(QUORBEL_ARM_SYSROOT /usr/${QUORBEL_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${QUORBEL_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUORBEL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORBEL_QEMU_AARCH64} -L ${QUORBEL_ARM_SYSROOT})
