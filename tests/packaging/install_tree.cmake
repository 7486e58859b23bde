# Installs the build into a scratch prefix, checks what landed there, then moves the whole tree
# to another directory: every consumer test builds against the moved copy, so a path to the
# original prefix left in any package file makes them fail.
#
# -DBUILD_DIR=<build tree> -DWORK=<scratch dir> -DSOURCE_DIR=<source tree>
# -DEXPECT_TOOL=ON|OFF -DREADELF=<readelf or empty>
# Writes WORK/installed.json: the moved prefix and the install directories, relative to it.

cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

set(staged ${WORK}/staged)
set(prefix ${WORK}/moved/prefix)
file(REMOVE_RECURSE ${WORK}/staged ${WORK}/moved)

load_cache(${BUILD_DIR} READ_WITH_PREFIX cache_ CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR
  CMAKE_INSTALL_BINDIR HDLIX_INSTALL_CMAKEDIR HDLIX_INSTALL_PKGCONFIGDIR HDLIX_INSTALL_PYTHONDIR)
set(libdir ${cache_CMAKE_INSTALL_LIBDIR})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  fail("cmake --install failed:\n" ${out})
endif()

set(expected_files
  ${cache_CMAKE_INSTALL_INCLUDEDIR}/hdlix.h
  ${libdir}/vuzidudi.ro.1.0.0
  ${cache_HDLIX_INSTALL_CMAKEDIR}/hdlixConfig.cmake
  ${cache_HDLIX_INSTALL_CMAKEDIR}/hdlixConfigVersion.cmake
  ${cache_HDLIX_INSTALL_CMAKEDIR}/hdlixTargets.cmake
  ${cache_HDLIX_INSTALL_CMAKEDIR}/hdlixFunctions.cmake
  ${cache_HDLIX_INSTALL_PKGCONFIGDIR}/hdlix.pc)
if(cache_HDLIX_INSTALL_PYTHONDIR)
  list(APPEND expected_files
    ${cache_HDLIX_INSTALL_PYTHONDIR}/hdlix/__init__.py
    ${cache_HDLIX_INSTALL_PYTHONDIR}/hdlix/_installed.py)
endif()
if(EXPECT_TOOL)
  list(APPEND expected_files ${cache_CMAKE_INSTALL_BINDIR}/hdlix)
endif()
foreach(file IN LISTS expected_files)
  if(NOT EXISTS ${staged}/${file} OR IS_DIRECTORY ${staged}/${file})
    fail("not installed: " ${file})
  endif()
endforeach()
if(NOT EXPECT_TOOL AND EXISTS ${staged}/${cache_CMAKE_INSTALL_BINDIR}/hdlix)
  fail("the hdlix command was installed although it was not built")
endif()

# The real file and its two links: soname link and development link, each one step away.
if(IS_SYMLINK ${staged}/${libdir}/vuzidudi.ro.1.0.0)
  fail(${libdir} "/vuzidudi.ro.1.0.0 is a link, expected the library itself")
endif()
foreach(pair "vuzidudi.ro.1=vuzidudi.ro.1.0.0" "vuzidudi.ro=vuzidudi.ro.1")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 link)
  list(GET pair 1 target)
  if(NOT IS_SYMLINK ${staged}/${libdir}/${link})
    fail(${libdir} "/" ${link} " is not a symbolic link")
  endif()
  file(READ_SYMLINK ${staged}/${libdir}/${link} points_to)
  if(NOT points_to STREQUAL target)
    fail(${link} " points to '" ${points_to} "', expected '" ${target} "'")
  endif()
endforeach()

if(READELF)
  execute_process(COMMAND ${READELF} -d ${staged}/${libdir}/vuzidudi.ro.1.0.0
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[vuzidudi\\.ro\\.1\\]")
    fail("the installed library's soname is not vuzidudi.ro.1:\n" ${dynamic})
  endif()
endif()

file(READ ${SOURCE_DIR}/include/hdlix.h source_header)
file(READ ${staged}/${cache_CMAKE_INSTALL_INCLUDEDIR}/hdlix.h installed_header)
if(NOT source_header STREQUAL installed_header)
  fail("the installed hdlix.h differs from include/hdlix.h")
endif()

# The installed package states the header's version and the installed library's soname.
if(cache_HDLIX_INSTALL_PYTHONDIR)
  set(header_version "")
  foreach(part MAJOR MINOR PATCH)
    string(REGEX MATCH "\n#define HDLIX_VERSION_${part} ([0-9]+)\n" found "${installed_header}")
    list(APPEND header_version ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN header_version "." header_version)
  set(package ${staged}/${cache_HDLIX_INSTALL_PYTHONDIR}/hdlix)
  file(READ ${package}/__init__.py init_text)
  if(NOT init_text MATCHES "\n__version__ = \"${header_version}\"\n")
    fail("the installed hdlix/__init__.py does not state version " ${header_version})
  endif()
  file(READ ${package}/_library.py library_text)
  if(NOT library_text MATCHES "\nSONAME = \"vuzidudi\\.ro\\.1\"\n")
    fail("the installed hdlix/_library.py does not name vuzidudi.ro.1")
  endif()
endif()

# No package file may name the directory it was installed into, nor the build tree.
file(GLOB_RECURSE package_files
  ${staged}/${cache_HDLIX_INSTALL_CMAKEDIR}/*
  ${staged}/${cache_HDLIX_INSTALL_PKGCONFIGDIR}/*)
if(cache_HDLIX_INSTALL_PYTHONDIR)
  file(GLOB_RECURSE python_files ${staged}/${cache_HDLIX_INSTALL_PYTHONDIR}/hdlix/*.py)
  list(APPEND package_files ${python_files})
endif()
foreach(file IN LISTS package_files)
  file(READ ${file} text)
  foreach(path IN ITEMS ${staged} ${BUILD_DIR} ${SOURCE_DIR})
    string(FIND "${text}" "${path}" at)
    if(NOT at EQUAL -1)
      fail(${file} " names the absolute path " ${path})
    endif()
  endforeach()
endforeach()

file(MAKE_DIRECTORY ${WORK}/moved)
file(RENAME ${staged} ${prefix})

if(EXPECT_TOOL)
  execute_process(COMMAND ${prefix}/${cache_CMAKE_INSTALL_BINDIR}/hdlix --help
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    fail("the moved hdlix command does not run (" ${status} "):\n" ${out})
  endif()
endif()

set(layout "{}")
foreach(entry prefix libdir)
  string(JSON layout SET "${layout}" ${entry} "\"${${entry}}\"")
endforeach()
foreach(entry CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR HDLIX_INSTALL_CMAKEDIR
    HDLIX_INSTALL_PKGCONFIGDIR HDLIX_INSTALL_PYTHONDIR)
  string(JSON layout SET "${layout}" ${entry} "\"${cache_${entry}}\"")
endforeach()
file(WRITE ${WORK}/installed.json "${layout}\n")
message(STATUS "installed, checked and moved to ${prefix}")
