# Writes the manual page rastersmith.1 from the program's --help:
#   cmake -DPROGRAM=path/to/rastersmith -DOUT=rastersmith.1 -DVERSION=1.0 -P manpage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
# roff takes a leading dot or quote as a request, and a backslash as an escape.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
file(WRITE ${OUT} ".TH RASTERSMITH 1 \"\" \"rastersmith ${VERSION}\" \"User Commands\"\n"
                  ".SH NAME\nrastersmith \\- lidar point files to raster elevation models\n"
                  ".SH DESCRIPTION\n.nf\n${help}.fi\n")
