# What `cmake --install` puts into the prefix: the header, the shared object with its two links,
# the hdlix command when it is built, a CMake package giving hdlix::hdlix, a pkg-config file and
# the Python package. Every path written into those files is relative to the file itself, so an
# installed tree still works after it has been moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HDLIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/hdlix
  CACHE STRING "Where the CMake package files go, relative to the prefix")
set(HDLIX_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  CACHE STRING "Where hdlix.pc goes, relative to the prefix")

install(TARGETS hdlix EXPORT hdlixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/hdlix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The command is exported as hdlix::cli, which hdlix_add_command (hdlixFunctions.cmake) runs.
if(TARGET hdlix_cli)
  set_target_properties(hdlix_cli PROPERTIES EXPORT_NAME cli)
  install(TARGETS hdlix_cli EXPORT hdlixTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# CMake package. The generated targets file finds its prefix from its own location.
install(EXPORT hdlixTargets NAMESPACE hdlix:: DESTINATION ${HDLIX_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/hdlixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/hdlixConfig.cmake
  INSTALL_DESTINATION ${HDLIX_INSTALL_CMAKEDIR})
# A 1.x library serves any request for 1.y with y <= x; another major version is another ABI.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/hdlixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/hdlixConfig.cmake ${PROJECT_BINARY_DIR}/hdlixConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/hdlixFunctions.cmake
  DESTINATION ${HDLIX_INSTALL_CMAKEDIR})

# pkg-config: the prefix is spelled from ${pcfiledir}, the directory that holds hdlix.pc.
function(hdlix_prefix_relative_to dir out)
  file(RELATIVE_PATH rel /hdlix_prefix/${dir} /hdlix_prefix)
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

function(hdlix_pc_path dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

if(IS_ABSOLUTE "${HDLIX_INSTALL_PKGCONFIGDIR}")
  set(hdlix_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  hdlix_prefix_relative_to(${HDLIX_INSTALL_PKGCONFIGDIR} hdlix_pc_up)
  set(hdlix_pc_prefix "\${pcfiledir}/${hdlix_pc_up}")
endif()
hdlix_pc_path(${CMAKE_INSTALL_LIBDIR} hdlix_pc_libdir)
hdlix_pc_path(${CMAKE_INSTALL_INCLUDEDIR} hdlix_pc_includedir)
# The library's file name has no lib prefix, so -l names the development link exactly.
get_target_property(hdlix_output_name hdlix OUTPUT_NAME)
get_target_property(hdlix_suffix hdlix SUFFIX)
set(hdlix_pc_link_name ${hdlix_output_name}${hdlix_suffix})
configure_file(${PROJECT_SOURCE_DIR}/cmake/hdlix.pc.in ${PROJECT_BINARY_DIR}/hdlix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hdlix.pc DESTINATION ${HDLIX_INSTALL_PKGCONFIGDIR})

# Python package, beside the library in the usual lib/pythonX.Y/site-packages. It learns where
# the library lies from a path relative to itself, written here.
find_package(Python3 3.8 COMPONENTS Interpreter QUIET)
if(Python3_FOUND)
  set(hdlix_default_pythondir
    ${CMAKE_INSTALL_LIBDIR}/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages)
else()
  set(hdlix_default_pythondir "")
endif()
# Writes build/python/hdlix/FILE: the package's FILE with its one line 'NAME = "..."' giving
# VALUE. Configuring again follows an edit of the source.
function(hdlix_python_with_build_values file name value)
  set(source ${PROJECT_SOURCE_DIR}/python/hdlix/${file})
  set(output ${PROJECT_BINARY_DIR}/python/hdlix/${file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  set(line "\n${name} = \"[^\"\n]*\"\n")
  string(REGEX MATCHALL "${line}" found "${text}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${source} needs one line '${name} = \"...\"'")
  endif()
  string(REGEX REPLACE "${line}" "\n${name} = \"${value}\"\n" text "${text}")
  set(old "")
  if(EXISTS ${output})
    file(READ ${output} old)
  endif()
  # Written only when it changes, so that configuring again reinstalls nothing.
  if(NOT old STREQUAL text)
    file(WRITE ${output} "${text}")
  endif()
endfunction()

set(HDLIX_INSTALL_PYTHONDIR "${hdlix_default_pythondir}" CACHE STRING
  "Where the Python package goes, relative to the prefix; empty to leave it out")
if(HDLIX_INSTALL_PYTHONDIR)
  get_target_property(hdlix_soversion hdlix SOVERSION)
  set(hdlix_soname ${hdlix_pc_link_name}.${hdlix_soversion})
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${HDLIX_INSTALL_PYTHONDIR}")
    set(hdlix_py_library "${CMAKE_INSTALL_FULL_LIBDIR}/${hdlix_soname}")
  else()
    file(RELATIVE_PATH hdlix_py_library /hdlix_prefix/${HDLIX_INSTALL_PYTHONDIR}/hdlix
      /hdlix_prefix/${CMAKE_INSTALL_LIBDIR}/${hdlix_soname})
  endif()
  set(hdlix_py_command "")
  if(TARGET hdlix_cli)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${HDLIX_INSTALL_PYTHONDIR}")
      set(hdlix_py_command "${CMAKE_INSTALL_FULL_BINDIR}/hdlix")
    else()
      file(RELATIVE_PATH hdlix_py_command /hdlix_prefix/${HDLIX_INSTALL_PYTHONDIR}/hdlix
        /hdlix_prefix/${CMAKE_INSTALL_BINDIR}/hdlix)
    endif()
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/hdlix_installed.py.in
    ${PROJECT_BINARY_DIR}/python/_installed.py @ONLY)
  # The installed package states the version of include/hdlix.h and the library's file name as
  # this build gives them; the values in the sources are only for running them in place.
  hdlix_python_with_build_values(__init__.py __version__ ${PROJECT_VERSION})
  hdlix_python_with_build_values(_library.py SONAME ${hdlix_soname})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/hdlix/ DESTINATION ${HDLIX_INSTALL_PYTHONDIR}/hdlix
    FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE
    PATTERN "__init__.py" EXCLUDE PATTERN "_library.py" EXCLUDE)
  install(FILES ${PROJECT_BINARY_DIR}/python/_installed.py
    ${PROJECT_BINARY_DIR}/python/hdlix/__init__.py ${PROJECT_BINARY_DIR}/python/hdlix/_library.py
    DESTINATION ${HDLIX_INSTALL_PYTHONDIR}/hdlix)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/wheel.cmake)
