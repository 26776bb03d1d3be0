# Cross-builds the Windows console program with mingw-w64 (the POSIX thread
# model, which the C++ library's threads and mutexes need), and runs what it
# builds under wine, so that ctest runs the Windows tests on this machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FASTIKAL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FASTIKAL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FASTIKAL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FASTIKAL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FASTIKAL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine chooses its 64-bit loader for a PE32+ program; its prefix lies in
# the build folder, and its own diagnostics stay out of the tests' output.
find_program(FASTIKAL_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all ${FASTIKAL_WINE})

# Every program static: nothing beyond the system's own DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
