# For the cross builds (cmake/windows.cmake, cmake/web.cmake), whose libraries are static
# ones built by their scripts from Debian's source packages.
#
# A static library's pkg-config module as an imported target PkgConfig::NAME, with
# everything its pkg-config file lists for static linking, so the rest of the build
# names it as the Linux build's pkg-config targets. DROP lists libraries to leave out
# (SDL's own main and the runtime's entry glue: the programs have their own main).
function(tarnfield_static_package name module)
  cmake_parse_arguments(arg "" "" "DROP" ${ARGN})
  pkg_check_modules(${name} REQUIRED ${module})
  set(libraries ${${name}_STATIC_LIBRARIES})
  if(arg_DROP)
    list(REMOVE_ITEM libraries ${arg_DROP})
  endif()
  add_library(PkgConfig::${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${name}_STATIC_INCLUDE_DIRS}"
    INTERFACE_LINK_DIRECTORIES "${${name}_STATIC_LIBRARY_DIRS}"
    INTERFACE_LINK_LIBRARIES "${libraries}")
endfunction()
