# hdlix_add_command from the moved install tree, with Ninja and with Unix Makefiles: a first
# build runs every step, a second runs none, and editing a header or a nested list, or creating
# a header that shadows one found, runs again exactly the steps whose roots include it.
#
# -DWORK=<scratch dir> -DSOURCE_DIR=<source tree> -DGENERATOR=<generator> -DMAKE_PROGRAM=<path>

cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    fail("command failed (" ${status} "): " ${command} "\n" ${out})
  endif()
endfunction()

file(READ ${WORK}/installed.json layout)
string(JSON prefix GET "${layout}" prefix)

string(MAKE_C_IDENTIFIER "${GENERATOR}" tag)
set(scratch ${WORK}/depfile_${tag})
file(REMOVE_RECURSE ${scratch})
file(COPY ${SOURCE_DIR}/tests/packaging/depfile_consumer DESTINATION ${scratch})
set(source ${scratch}/depfile_consumer)
set(build ${scratch}/build)
# Old, fixed times, so that every output and document is newer than every source.
file(GLOB_RECURSE sources ${source}/rtl/* ${source}/include/* ${source}/lists/*
  ${source}/early/* ${source}/lib/*)
run(touch -d @1600000000.5 ${sources})

set(configure_args "")
if(MAKE_PROGRAM)
  list(APPEND configure_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run(${CMAKE_COMMAND} -S ${source} -B ${build} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
  ${configure_args})

# Builds, then checks which steps ran since the last call (sorted: Make may run them in any
# order).
function(build_expecting what expected)
  file(REMOVE ${build}/steps.log)
  run(${CMAKE_COMMAND} --build ${build})
  set(ran "")
  if(EXISTS ${build}/steps.log)
    file(STRINGS ${build}/steps.log ran)
    list(SORT ran)
  endif()
  if(NOT ran STREQUAL expected)
    fail(${GENERATOR} ", " ${what} ": the steps that ran are '" "${ran}" "', expected '"
      "${expected}" "'")
  endif()
endfunction()

# An edit gives the file the current time, later than every output written so far.
function(edit file)
  file(APPEND ${source}/${file} "// edited\n")
endfunction()

build_expecting("first build" "a;b;c;d")
foreach(name a b c d)
  if(NOT EXISTS ${build}/${name}.out.hdlix.json OR NOT EXISTS ${build}/${name}.out.d)
    fail(${GENERATOR} ": no document or depfile beside ${name}.out")
  endif()
endforeach()
build_expecting("nothing changed" "")
edit(include/a_only.vh)
build_expecting("header of a edited" "a")
build_expecting("nothing changed after that" "")
edit(include/b_only.vh)
build_expecting("header of b edited" "b")
edit(include/common.vh)
build_expecting("header of a and b edited" "a;b")
edit(rtl/b.sv)
build_expecting("root of b edited" "b")
# c: its root comes from a file list, and the define WIDE chooses wide.vh.
edit(include/narrow.vh)
build_expecting("header that WIDE leaves out edited" "")
edit(include/wide.vh)
build_expecting("header that WIDE chooses edited" "c")
edit(lists/c.f)
build_expecting("file list of c edited" "c")
edit(lists/nested.f)
build_expecting("file list nested in the list of c edited" "c")
# early/ is searched before include/; a file there changes the search, not always its result.
file(WRITE ${source}/early/a_only.vh "// shadows include/a_only.vh\n")
build_expecting("a header created that shadows the one a found" "a")
build_expecting("nothing changed after the shadowing header" "")
file(WRITE ${source}/early/notes2.txt "no header\n")
build_expecting("a file created that no step includes" "")
if(GENERATOR STREQUAL "Ninja")
  # CMake's Makefile generator (3.25) appends each new depfile of a step to the rules it
  # keeps, so a header once named stays a prerequisite, and Make runs the step on every build
  # once that header is gone, with or without hdlix: removal is tested with Ninja only.
  file(REMOVE ${source}/early/a_only.vh)
  build_expecting("the shadowing header removed" "a")
endif()
# d: the module found by its name in the library directory is a dependency.
edit(lib/d_leaf.v)
build_expecting("module found by name edited" "d")
build_expecting("nothing changed at the end" "")
