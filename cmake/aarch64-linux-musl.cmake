# The static 64-bit ARM program on musl (musl-dev:arm64 by multiarch), its
# tests run under qemu-aarch64.
set(FASTIKAL_MUSL_TRIPLET aarch64-linux-musl)
set(FASTIKAL_GNU_TRIPLET aarch64-linux-gnu)
set(FASTIKAL_MUSL_PROCESSOR aarch64)
set(FASTIKAL_MUSL_EMULATOR qemu-aarch64)
# Atomics as the instructions themselves: clang's default calls libgcc's
# helpers, which ask glibc's private __getauxval for the processor's
# features.
set(FASTIKAL_MUSL_EXTRA_FLAGS -mno-outline-atomics)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
