# Static Linux programs on musl, with no C++ library at all: clang++ reads
# libc++'s headers (templates and inline code only) over musl's C headers,
# and the link takes musl's start files and libc.a and the compiler's
# libgcc, nothing else. Whatever the program would need from a C++ library
# (exceptions, type information, the heap) is then an error at compile or
# link time, never a silent fallback to the system's glibc or libstdc++.
#
# Included by one small file per processor, which sets
#   FASTIKAL_MUSL_TRIPLET  musl's multiarch triplet (x86_64-linux-musl, ...)
#   FASTIKAL_GNU_TRIPLET   the GNU triplet whose binutils and libgcc link it
#   FASTIKAL_MUSL_PROCESSOR CMAKE_SYSTEM_PROCESSOR of the result
#   FASTIKAL_MUSL_EMULATOR the emulator that runs it here, empty when native
#   FASTIKAL_MUSL_EXTRA_FLAGS that processor's own compiler options, if any
set(FASTIKAL_MUSL ON)

if(FASTIKAL_MUSL_EMULATOR)
  # Another processor: a cross build, its programs run under the emulator.
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${FASTIKAL_MUSL_PROCESSOR})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FASTIKAL_MUSL_EMULATOR})
endif()

# Every path checked here, each named with the Debian package that gives
# it, so that a machine without one stops at configure time.
function(fastikal_musl_require path package)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "musl build: ${path} is missing (install ${package})")
  endif()
endfunction()

find_program(FASTIKAL_CLANGXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_CXX_COMPILER ${FASTIKAL_CLANGXX})
set(CMAKE_CXX_COMPILER_TARGET ${FASTIKAL_MUSL_TRIPLET})

execute_process(COMMAND ${FASTIKAL_CLANGXX} -print-resource-dir
  OUTPUT_VARIABLE FASTIKAL_CLANG_RESOURCES OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${FASTIKAL_CLANGXX} -dumpversion
  OUTPUT_VARIABLE FASTIKAL_CLANG_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[0-9]+" FASTIKAL_CLANG_MAJOR "${FASTIKAL_CLANG_VERSION}")
# libc++'s headers of the compiler's own version.
set(FASTIKAL_LIBCXX_HEADERS /usr/lib/llvm-${FASTIKAL_CLANG_MAJOR}/include/c++/v1)
set(FASTIKAL_MUSL_INCLUDE /usr/include/${FASTIKAL_MUSL_TRIPLET})
set(FASTIKAL_MUSL_LIB /usr/lib/${FASTIKAL_MUSL_TRIPLET})
fastikal_musl_require(${FASTIKAL_LIBCXX_HEADERS}/version libc++-${FASTIKAL_CLANG_MAJOR}-dev)
fastikal_musl_require(${FASTIKAL_CLANG_RESOURCES}/include/stddef.h clang)
fastikal_musl_require(${FASTIKAL_MUSL_INCLUDE}/stdlib.h musl-dev)
foreach(file crt1.o crti.o crtn.o libc.a)
  fastikal_musl_require(${FASTIKAL_MUSL_LIB}/${file} musl-dev)
endforeach()

# libgcc (the compiler's helpers, e.g. 64-bit division on 32-bit ARM) and
# binutils' linker from the GNU toolchain of the same processor.
if(FASTIKAL_MUSL_EMULATOR)
  set(FASTIKAL_GNU_GCC ${FASTIKAL_GNU_TRIPLET}-gcc)
  set(FASTIKAL_GNU_PACKAGE gcc-${FASTIKAL_GNU_TRIPLET})
else()
  set(FASTIKAL_GNU_GCC gcc)
  set(FASTIKAL_GNU_PACKAGE gcc)
endif()
find_program(FASTIKAL_GNU_GCC_PATH ${FASTIKAL_GNU_GCC})
find_program(FASTIKAL_GNU_LD NAMES ${FASTIKAL_GNU_TRIPLET}-ld ld)
if(NOT FASTIKAL_GNU_GCC_PATH OR NOT FASTIKAL_GNU_LD)
  message(FATAL_ERROR "musl build: no ${FASTIKAL_GNU_GCC} or its linker (install ${FASTIKAL_GNU_PACKAGE})")
endif()
execute_process(COMMAND ${FASTIKAL_GNU_GCC_PATH} -print-libgcc-file-name
  OUTPUT_VARIABLE FASTIKAL_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
fastikal_musl_require(${FASTIKAL_LIBGCC} ${FASTIKAL_GNU_PACKAGE})

# The headers in this order and no others: libc++'s <cstdlib> and the like
# must find musl's <stdlib.h>, never the build machine's.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -nostdinc++ -isystem ${FASTIKAL_LIBCXX_HEADERS} \
-isystem ${FASTIKAL_CLANG_RESOURCES}/include -isystem ${FASTIKAL_MUSL_INCLUDE} \
-D_LIBCPP_HAS_MUSL_LIBC -fno-exceptions -fno-rtti ${FASTIKAL_MUSL_EXTRA_FLAGS}")
# musl's start files around the objects, musl and libgcc after them.
# The image in two segments, code with its constants and the data, with
# no page kept apart for the data made read-only after start-up: a
# static program has no relocations to protect, and each segment and
# each page of its own is one more page fault in every run.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -nostdlib -Wno-unused-command-line-argument --ld-path=${FASTIKAL_GNU_LD} \
-Wl,-z,noseparate-code -Wl,-z,norelro \
${FASTIKAL_MUSL_LIB}/crt1.o ${FASTIKAL_MUSL_LIB}/crti.o")
set(CMAKE_CXX_STANDARD_LIBRARIES "${FASTIKAL_MUSL_LIB}/libc.a ${FASTIKAL_LIBGCC} ${FASTIKAL_MUSL_LIB}/crtn.o")

# Installs and packages strip the program with binutils of its processor.
find_program(CMAKE_STRIP NAMES ${FASTIKAL_GNU_TRIPLET}-strip REQUIRED)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
