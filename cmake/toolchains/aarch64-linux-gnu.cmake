# Cross build for 64-bit Arm Linux with Debian's cross toolchain and its
# multiarch (":arm64") libraries, run under user-mode emulation on other
# machines:
#
#   cmake -S . -B build-arm64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
#         -DZUNK_JUCE_SOURCE=<a JUCE source tree>
#
# Needs crossbuild-essential-arm64, qemu-user and the arm64 -dev packages
# that scripts/setup.sh installs for it.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries and headers come from the multiarch folders of the machine's own
# root; programs (pkg-config, the JUCE helpers built for the build machine)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# Programs built here for arm64 (the tests, JUCE's LV2 and VST3 manifest
# helpers that run on the built library) run under the emulator. The arm64
# dynamic loader and libraries are the multiarch ones in the root.
find_program(ZUNK_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZUNK_QEMU_AARCH64};-L;/")
