# Writes OUT, a header defining RASTERSMITH_BUILD_STAMP: the SHA-256 of
# VERSION and of the headers in HEADERS (a list separated by "|"), which
# give the layout of everything the program and its GDAL module pass each
# other. The program refuses a module whose stamp is not its own. OUT is
# only rewritten when the stamp changes, so that nothing is compiled again
# for a header that came back as it was.
#
# Each header of HEADERS that includes one of the program's own (a quoted
# include found under INCLUDE_DIR) must find it in HEADERS too, so that the
# stamp covers every layout the two share; a header left out fails the
# build, naming it.
#
#   cmake -DOUT=gis_build_stamp.h -DVERSION=1.0 -DHEADERS="/src/a/a.h|/src/b/b.h" -DINCLUDE_DIR=/src
#         -P build_stamp.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" headers "${HEADERS}")
list(SORT headers)
set(text "${VERSION}\n")
foreach(header IN LISTS headers)
  file(READ "${header}" content)
  file(STRINGS "${header}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
    set(path "${INCLUDE_DIR}/${included}")
    if(EXISTS "${path}" AND NOT path IN_LIST headers)
      message(FATAL_ERROR "${header}: includes ${included}, which the GDAL module's build stamp does not cover: "
                          "add ${path} to shared_headers (CMakeLists.txt)")
    endif()
  endforeach()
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
