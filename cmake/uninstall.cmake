# Removes what the last `cmake --install` of a build put, as its
# install_manifest.txt lists it (under the install's prefix, without the
# DESTDIR), from under DESTDIR (none: the system itself), when that install
# had the same prefix. Then the folders that this leaves empty go: under a
# DESTDIR every one up to it, since there the install made them; on the
# system only the program's own, never a shared one such as bin.
# Usage: cmake -DMANIFEST=BUILD/install_manifest.txt -DPREFIX=PREFIX
#              [-DDESTDIR=DESTDIR] -P cmake/uninstall.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT IS_ABSOLUTE "${PREFIX}")
  message(FATAL_ERROR "PREFIX must be an absolute path, not ${PREFIX}")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing was installed from this build (no ${MANIFEST}): "
    "make install, with the same PREFIX and DESTDIR, makes the list that uninstall removes")
endif()

cmake_path(SET top NORMALIZE "${PREFIX}/")
file(STRINGS "${MANIFEST}" installed)
set(files "")
foreach(file IN LISTS installed)
  cmake_path(IS_PREFIX top "${file}" NORMALIZE inside)
  if(NOT inside)
    message(FATAL_ERROR "the last install from this build put ${file}, which is not under "
      "PREFIX=${PREFIX}: give the PREFIX that it was installed with")
  endif()
  list(APPEND files "${DESTDIR}${file}")
endforeach()

if(DESTDIR)
  cmake_path(SET root NORMALIZE "${DESTDIR}/")
endif()
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
  # Up the file's folders while the install made them and they are empty
  # (rmdir removes none that is not).
  cmake_path(GET file PARENT_PATH folder)
  while(TRUE)
    if(DESTDIR)
      # The DESTDIR itself is not below itself, and stays.
      cmake_path(IS_PREFIX root "${folder}" NORMALIZE below)
      if(NOT below)
        break()
      endif()
    else()
      cmake_path(GET folder FILENAME name)
      if(NOT name STREQUAL "fastikal")
        break()
      endif()
    endif()
    execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      break()
    endif()
    cmake_path(GET folder PARENT_PATH folder)
  endwhile()
endforeach()
