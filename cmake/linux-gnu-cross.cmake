# Cross build for Linux on another processor with Debian's cross compiler
# for FASTIKAL_TRIPLET (set by the file that includes this one, together
# with CMAKE_SYSTEM_PROCESSOR); the tests run under qemu's user-mode
# emulator of that processor. Everything links statically, so the emulator
# needs none of that processor's system libraries.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${FASTIKAL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${FASTIKAL_TRIPLET}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR})

set(CMAKE_FIND_ROOT_PATH /usr/${FASTIKAL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
