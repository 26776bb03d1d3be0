# The files that carry the version: the manual page and the changelogs,
# written into the build folder at configure time from PROJECT_VERSION,
# FASTIKAL_RELEASE_DATE (the Debian form, "Sat, 26 Dec 2026 12:00:00 +0000")
# and FASTIKAL_MAINTAINER, so that no source file repeats them.
#   fastikal.1      man/fastikal.1 with its version and date strings set
#   changelog       packaging/changelog, its newest entry completed
#   rpm-changelog   the same entries in the form rpmbuild reads

# Writes only a changed file, so that a new configure rebuilds nothing.
function(fastikal_write_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

function(fastikal_release_files)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT FASTIKAL_RELEASE_DATE MATCHES "^([A-Z][a-z][a-z]), ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "FASTIKAL_RELEASE_DATE is not a date like \"Sat, 26 Dec 2026 12:00:00 +0000\"")
  endif()
  set(day ${CMAKE_MATCH_2})
  list(FIND months ${CMAKE_MATCH_3} month)
  if(month LESS 0)
    message(FATAL_ERROR "FASTIKAL_RELEASE_DATE has no month: ${FASTIKAL_RELEASE_DATE}")
  endif()
  math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
  if(month LESS 10)
    set(month 0${month})
  endif()
  set(iso_date ${CMAKE_MATCH_4}-${month}-${day})

  # The manual reads its version and date from two strings, empty in the
  # sources; only their definitions change.
  file(READ ${CMAKE_SOURCE_DIR}/man/fastikal.1 page)
  string(REGEX REPLACE "\n\\.ds Vn[^\n]*" "\n.ds Vn ${PROJECT_VERSION}" page "${page}")
  string(REGEX REPLACE "\n\\.ds Vd[^\n]*" "\n.ds Vd ${iso_date}" page "${page}")
  fastikal_write_changed(${CMAKE_BINARY_DIR}/fastikal.1 "${page}")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS man/fastikal.1)

  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/changelog @ONLY)

  # Debian's entries (the header line, "  * " items and their continuation
  # lines, the " -- name  date" trailer) as rpm's ("* Day Mon DD YYYY name -
  # version-release", then "- " items), newest first as in the source.
  file(READ ${CMAKE_BINARY_DIR}/changelog debian)
  # A line may hold a semicolon, which would split it as a list element.
  string(REPLACE ";" "<semicolon>" debian "${debian}")
  string(REPLACE "\n" ";" lines "${debian}")
  set(rpm "")
  set(items "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^fastikal \\(([^)]+)\\)")
      set(version ${CMAKE_MATCH_1})
      set(items "")
    elseif(line MATCHES "^  \\* (.*)$")
      string(APPEND items "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$")
      string(APPEND items "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9]+) ")
      if(rpm)
        string(APPEND rpm "\n")
      endif()
      string(APPEND rpm "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5} "
        "${CMAKE_MATCH_1} - ${version}-1\n${items}")
    endif()
  endforeach()
  string(REPLACE "<semicolon>" ";" rpm "${rpm}")
  fastikal_write_changed(${CMAKE_BINARY_DIR}/rpm-changelog "${rpm}")
endfunction()
