# The static 32-bit ARM (hard-float) program on musl (musl-dev:armhf by
# multiarch), its tests run under qemu-arm.
set(FASTIKAL_MUSL_TRIPLET arm-linux-musleabihf)
set(FASTIKAL_GNU_TRIPLET arm-linux-gnueabihf)
set(FASTIKAL_MUSL_PROCESSOR armv7l)
set(FASTIKAL_MUSL_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
