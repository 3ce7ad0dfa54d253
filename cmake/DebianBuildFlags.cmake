# Release builds take Debian's hardening flags from dpkg-buildflags (stack protector,
# _FORTIFY_SOURCE, format checks, full RELRO with BIND_NOW, PIE), as Debian's own packages do.
# The optimisation and debug-info flags stay the build type's. Off: DS_DEB_BUILDFLAGS=OFF.
option(DS_DEB_BUILDFLAGS "Release builds: add dpkg-buildflags' hardening flags" ON)

function(ds_deb_buildflag name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
  list(JOIN flags " " flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

if(DS_DEB_BUILDFLAGS AND CMAKE_BUILD_TYPE STREQUAL "Release")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  ds_deb_buildflag(CPPFLAGS ds_cppflags)
  ds_deb_buildflag(CXXFLAGS ds_cxxflags)
  ds_deb_buildflag(LDFLAGS ds_ldflags)
  # Not cached: every configure starts again from the cache's own flags.
  set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} ${ds_cppflags} ${ds_cxxflags}")
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} ${ds_ldflags}")
  set(CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} ${ds_ldflags}")
  # PIE: position-independent objects are not enough, the link must say -pie too.
  include(CheckPIESupported)
  check_pie_supported()
  message(STATUS "Release build with Debian's hardening flags: ${ds_cppflags} ${ds_cxxflags} ${ds_ldflags}")
endif()
