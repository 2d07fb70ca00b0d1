# Writes the manual page rastersmith.1 from the program's --help, so that the
# two never disagree, in the sections of a manual page:
#   cmake -DPROGRAM=path/to/rastersmith -DOUT=rastersmith.1 -DVERSION=1.0 -P manpage.cmake
# NAME, SYNOPSIS and DESCRIPTION come from the lines before the options, the
# OPTIONS from the option lines (a name in the first 30 columns, its text
# beside it and beneath), EXIT STATUS from the paragraph after them that
# says it, the lines after it at the end of the DESCRIPTION; FILES and EXAMPLES are written here. The date is the build's, or
# SOURCE_DATE_EPOCH's for a reproducible build.
cmake_policy(VERSION 3.20)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()

# Text as roff shows it: a backslash is an escape, a leading dot or quote a
# request, and a minus sign is \- (a hyphen otherwise).
function(roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One list item a line; brackets and semicolons would be read by CMake's
# lists, so they stand as placeholders until a line is written.
string(REPLACE ";" "<SEMI>" help "${help}")
string(REPLACE "[" "<LB>" help "${help}")
string(REPLACE "]" "<RB>" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(description "")
set(synopsis "")
set(options "")
set(exit_status "")
set(notes "")
set(section description)  # description, options, exit_status, notes
foreach(line IN LISTS lines)
  string(REPLACE "<SEMI>" ";" line "${line}")
  string(REPLACE "<LB>" "[" line "${line}")
  string(REPLACE "<RB>" "]" line "${line}")
  if(line MATCHES "^Usage: (.*)$")
    set(synopsis "${CMAKE_MATCH_1}")
    set(section options)
  elseif(line MATCHES "^Exit status: (.*)$")
    roff_text(t "${CMAKE_MATCH_1}")
    set(exit_status "${t}\n")
    set(section exit_status)
  elseif(section STREQUAL "description")
    roff_text(t "${line}")
    string(APPEND description "${t}\n")
  elseif(section STREQUAL "options")
    if(line MATCHES "^(Positionals|Options):$" OR line STREQUAL "")
      # between the groups of options
    elseif(line MATCHES "^                              (.*)$")
      roff_text(t "${CMAKE_MATCH_1}")
      string(APPEND options "${t}\n")
    elseif(line MATCHES "^  [^ ]")
      # a name, and its text from column 30 (or beneath, when the name is longer)
      set(name "${line}")
      set(t "")
      string(LENGTH "${line}" n)
      if(n GREATER 30)
        string(SUBSTRING "${line}" 29 1 gap)
        string(SUBSTRING "${line}" 30 1 start)
        if(gap STREQUAL " " AND NOT start STREQUAL " ")
          string(SUBSTRING "${line}" 0 30 name)
          string(SUBSTRING "${line}" 30 -1 t)
        endif()
      endif()
      string(STRIP "${name}" name)
      roff_text(name "${name}")
      roff_text(t "${t}")
      string(APPEND options ".TP\n.B ${name}\n")
      if(NOT t STREQUAL "")
        string(APPEND options "${t}\n")
      endif()
    endif()
  elseif(section STREQUAL "exit_status" AND NOT line MATCHES "^This build")
    roff_text(t "${line}")
    string(APPEND exit_status "${t}\n")
  elseif(NOT line STREQUAL "")
    set(section notes)
    roff_text(t "${line}")
    string(APPEND notes "${t}\n")
  endif()
endforeach()
if(synopsis STREQUAL "" OR options STREQUAL "" OR exit_status STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help has no usage line, options or exit status to make the manual page of")
endif()
string(REPLACE "[OPTIONS] FILE..." "[\\fIOPTIONS\\fR] \\fIFILE\\fR..." synopsis "${synopsis}")
string(REGEX REPLACE "^rastersmith " "" synopsis "${synopsis}")

string(TIMESTAMP date "%Y-%m-%d" UTC)
file(WRITE ${OUT} ".TH RASTERSMITH 1 \"${date}\" \"rastersmith ${VERSION}\" \"User Commands\"
.SH NAME
rastersmith \\- lidar point files to raster elevation models
.SH SYNOPSIS
.B rastersmith
${synopsis}
.br
.B rastersmith
< \\fIANSWERS\\fR
.SH DESCRIPTION
${description}${notes}.SH OPTIONS
${options}.SH EXIT STATUS
${exit_status}.SH FILES
.TP
.IR BASE _lidar_m4.raw
the raster: 32\\-bit signed little\\-endian cells, north line first, in the unit of \\fB\\-\\-unit\\fR
.TP
.IR BASE _lidar_m4.txt
the descriptor: the grid's size, corner, pixel size, unit and coverage
.TP
.IR BASE _lidar_m4.hdr
the EHdr header that lets GDAL and QGIS open the raster georeferenced
.TP
.IR BASE _lidar_m4.prj
the coordinate system of \\fB\\-\\-srs\\fR, in ESRI WKT
.TP
.IR BASE _lidar_m4.tif ,\\ BASE _lidar_m4.png
the GeoTIFF or COG of \\fB\\-\\-format\\fR, the hillshade of \\fB\\-\\-preview\\fR
.TP
.I rastersmith_gdal.so
the module that writes the GIS files through GDAL, beside the program or in
.I ../lib/rastersmith/
from it; loaded only when a GIS file is asked for
.SH EXAMPLES
Convert one tile to centimetres, the results beside it:
.PP
.RS
rastersmith \\-\\-unit cm tile01.xyz
.RE
.PP
A batch of tiles into one folder, quietly, resumed where it stopped when run again:
.PP
.RS
rastersmith \\-q \\-\\-unit cm \\-\\-skip\\-existing \\-\\-out\\-dir dem tiles/*.xyz
.RE
.PP
Ground points (class 2 in the fifth field) of a delimited export, as a Cloud Optimized GeoTIFF:
.PP
.RS
rastersmith \\-\\-keep 5=2 \\-\\-format COG \\-\\-srs EPSG:25830 \\-\\-nodata \\-9999 export.csv
.RE
.PP
The console dialogue, its answers piped in from a file:
.PP
.RS
rastersmith < answers.txt
.RE
")
