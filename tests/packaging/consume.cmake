# Builds one of the README's consumers against the moved install tree and runs it on a small
# source tree, then once more after a recorded file has been touched.
#
# -DMODE=cmake|pkg-config|python -DWORK=<scratch dir> -DSOURCE_DIR=<source tree>
# cmake and pkg-config: -DC_COMPILER -DC_FLAGS -DLINKER_FLAGS (the build's own, so that a
#   sanitizer build links its runtime), -DGENERATOR (cmake only)
# python: -DPYTHON=<interpreter>

cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command (a list) and puts its standard output into out; any failure fails the test.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE stdout
    ERROR_VARIABLE stderr WORKING_DIRECTORY ${run_dir})
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    fail("command failed (" ${status} "): " ${command} "\n" ${stdout} "\n" ${stderr})
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    fail(${what} ":\n  got      '" ${actual} "'\n  expected '" ${expected} "'")
  endif()
endfunction()

file(READ ${WORK}/installed.json layout)
foreach(entry prefix libdir HDLIX_INSTALL_CMAKEDIR HDLIX_INSTALL_PKGCONFIGDIR
    HDLIX_INSTALL_PYTHONDIR)
  string(JSON ${entry} GET "${layout}" ${entry})
endforeach()
set(library ${prefix}/${libdir}/vuzidudi.ro.1)

set(scratch ${WORK}/${MODE})
file(REMOVE_RECURSE ${scratch})
file(COPY ${SOURCE_DIR}/tests/packaging/tree DESTINATION ${scratch})
set(tree ${scratch}/tree)
set(run_dir ${scratch})
# Old, fixed times: the build then records them exactly, and they lie before any reference time.
run(ignored touch -d @1600000000.5 ${tree}/rtl/top.sv ${tree}/include/defs.vh)

# The consumer must load the library of the moved tree, not some other installed copy.
function(expect_loads_moved_library program)
  run(loaded ldd ${program})
  string(REGEX MATCH "vuzidudi\\.ro\\.1 => ([^ ]+) " matched "${loaded}")
  if(matched)
    file(REAL_PATH "${CMAKE_MATCH_1}" loaded_path)
    file(REAL_PATH "${library}" library_path)
  endif()
  if(NOT matched OR NOT loaded_path STREQUAL library_path)
    fail(${program} " does not load " ${library} ":\n" ${loaded})
  endif()
endfunction()

set(clean_env ${CMAKE_COMMAND} -E env --unset=HDLIX_LIBRARY --unset=LD_LIBRARY_PATH
  --unset=PKG_CONFIG_PATH --unset=PYTHONPATH)

if(MODE STREQUAL "cmake")
  run(ignored ${clean_env} ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/cmake -B ${scratch}/build
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_C_FLAGS=${C_FLAGS}
    -DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS} -DCMAKE_PREFIX_PATH=${prefix})
  load_cache(${scratch}/build READ_WITH_PREFIX consumer_ hdlix_DIR)
  expect_equal("hdlix_DIR" "${consumer_hdlix_DIR}" "${prefix}/${HDLIX_INSTALL_CMAKEDIR}")
  run(ignored ${CMAKE_COMMAND} --build ${scratch}/build)
  set(program ${scratch}/build/use_from_c)
  expect_loads_moved_library(${program})
  set(command ${clean_env} ${program})
elseif(MODE STREQUAL "pkg-config")
  set(pc_env ${clean_env} PKG_CONFIG_PATH=${prefix}/${HDLIX_INSTALL_PKGCONFIGDIR})
  run(version ${pc_env} pkg-config --modversion hdlix)
  expect_equal("pkg-config --modversion" "${version}" "1.0.0\n")
  foreach(request "hdlix >= 1.0" "hdlix = 1.0.0" "hdlix < 2")
    run(ignored ${pc_env} pkg-config --exists ${request})
  endforeach()
  foreach(request "hdlix >= 1.0.1" "hdlix >= 2")
    execute_process(COMMAND ${pc_env} pkg-config --exists ${request} RESULT_VARIABLE status)
    if(status EQUAL 0)
      fail("pkg-config accepts '" ${request} "' for version 1.0.0")
    endif()
  endforeach()
  run(ignored ${pc_env} CC=${C_COMPILER} "CFLAGS=${C_FLAGS}" "LDFLAGS=${LINKER_FLAGS}"
    sh ${SOURCE_DIR}/examples/build_with_pkg_config.sh ${scratch}/use_from_c)
  set(program ${scratch}/use_from_c)
  expect_loads_moved_library(${program})
  set(command ${clean_env} ${program})
elseif(MODE STREQUAL "python")
  set(py_env ${clean_env} PYTHONPATH=${prefix}/${HDLIX_INSTALL_PYTHONDIR} PYTHONDONTWRITEBYTECODE=1)
  # Found without HDLIX_LIBRARY: through the path that the install recorded beside the package.
  run(found ${py_env} ${PYTHON} -c "import hdlix\nprint(hdlix.library_path())")
  expect_equal("library found by the installed package" "${found}" "${library}\n")
  string(JSON bindir GET "${layout}" CMAKE_INSTALL_BINDIR)
  if(EXISTS ${prefix}/${bindir}/hdlix)
    # And the command, through the path recorded likewise, even with another hdlix on PATH.
    run(found ${py_env} PATH=/nonexistent ${PYTHON} -c
      "import hdlix\nprint(hdlix.command_path())")
    expect_equal("command found by the installed package" "${found}"
      "${prefix}/${bindir}/hdlix\n")
  endif()
  set(command ${py_env} ${PYTHON} ${SOURCE_DIR}/examples/use_from_python.py)
else()
  fail("unknown MODE " ${MODE})
endif()

set(run_dir ${tree})
run(first ${command} rtl/top.sv include)
run(ignored touch -d @4000000000 ${tree}/include/defs.vh)
run(second ${command} rtl/top.sv include)

if(MODE STREQUAL "python")
  expect_equal("first run" "${first}"
    "include/defs.vh includes []\nrtl/top.sv includes ['include/defs.vh']\nup to date\n")
  expect_equal("run after touching include/defs.vh" "${second}"
    "include/defs.vh includes []\nrtl/top.sv includes ['include/defs.vh']\nchanged, built again\n")
  return()
endif()

# The C example prints the saved JSON, then its verdict.
string(REGEX MATCH "^([^\n]*)\nup to date\n$" matched "${first}")
if(NOT matched)
  fail("first run, expected the JSON and 'up to date':\n" ${first})
endif()
set(json "${CMAKE_MATCH_1}")
string(JSON roots LENGTH "${json}" root_files)
expect_equal("number of roots" "${roots}" "1")
string(JSON root_name GET "${json}" root_files 0 name)
expect_equal("root name" "${root_name}" "rtl/top.sv")
string(JSON root_includes GET "${json}" root_files 0 includes)
expect_equal("root includes" "${root_includes}" "[ \"include/defs.vh\" ]")
string(JSON header_includes GET "${json}" file_info include/defs.vh includes)
expect_equal("includes of include/defs.vh" "${header_includes}" "[]")
string(JSON files LENGTH "${json}" file_info)
expect_equal("number of file_info entries" "${files}" "2")
# Timestamps are written with six decimals; check the bytes, not a parsed number.
string(FIND "${json}" "{\"name\": \"rtl/top.sv\", \"timestamp\": 1600000000.500000, " at)
if(at EQUAL -1)
  fail("the root record does not carry the file's time 1600000000.500000:\n" ${json})
endif()

string(REGEX MATCH "^[^\n]*\nchanged, built again: ([^\n]*)\n$" matched "${second}")
if(NOT matched)
  fail("run after touching include/defs.vh, expected a rebuild:\n" ${second})
endif()
set(rebuilt "${CMAKE_MATCH_1}")
string(FIND "${rebuilt}" "{\"name\": \"include/defs.vh\", \"timestamp\": 4000000000.000000, " at)
if(at EQUAL -1)
  fail("the rebuilt database does not carry the new time of include/defs.vh:\n" ${rebuilt})
endif()
