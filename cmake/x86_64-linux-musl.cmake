# The static x86-64 program on musl, the shipped Linux build.
set(FASTIKAL_MUSL_TRIPLET x86_64-linux-musl)
set(FASTIKAL_GNU_TRIPLET x86_64-linux-gnu)
set(FASTIKAL_MUSL_PROCESSOR x86_64)
set(FASTIKAL_MUSL_EMULATOR "")
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
