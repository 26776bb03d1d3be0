# 32-bit ARM Linux with hardware floating point (Debian's armhf).
set(FASTIKAL_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
