# Writes OUT, a header defining RASTERSMITH_BUILD_STAMP: the SHA-256 of
# VERSION and of the headers in HEADERS (a list separated by "|"), which
# give the layout of everything the program and its GDAL module pass each
# other. The program refuses a module whose stamp is not its own. OUT is
# only rewritten when the stamp changes, so that nothing is compiled again
# for a header that came back as it was.
#
#   cmake -DOUT=gis_build_stamp.h -DVERSION=1.0 -DHEADERS="a.h|b.h" -P build_stamp.cmake
string(REPLACE "|" ";" headers "${HEADERS}")
list(SORT headers)
set(text "${VERSION}\n")
foreach(header IN LISTS headers)
  file(READ "${header}" content)
  get_filename_component(name "${header}" NAME)
  string(APPEND text "${name}\n${content}\n")
endforeach()
string(SHA256 stamp "${text}")
string(SUBSTRING "${stamp}" 0 16 stamp)
set(header_text "// Made by cmake/build_stamp.cmake: the stamp of the headers the program\n// and its GDAL module share.\n#pragma once\n#define RASTERSMITH_BUILD_STAMP \"${stamp}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL header_text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${header_text}")
