# Read by cpack, once for each generator: a .deb is made only with the
# tools that find what it depends on (dpkg-shlibdeps reads the libraries
# of every ELF file that file(1) finds), never without its Depends.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(RASTERSMITH_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(RASTERSMITH_FILE file)
  if(NOT RASTERSMITH_DPKG_SHLIBDEPS OR NOT RASTERSMITH_FILE)
    message(FATAL_ERROR "cpack -G DEB needs dpkg-shlibdeps and file to declare the package's dependencies; "
                        "install them: apt-get install -y --no-install-recommends file dpkg-dev")
  endif()
endif()
