# The README's hdlix_add_command example (examples/cmake_steps), built against the moved install
# tree: its Icarus Verilog step runs on the first build, not on the second, and again after a
# header that only the include search finds was edited.
#
# -DWORK=<scratch dir> -DSOURCE_DIR=<source tree> -DGENERATOR=<generator>

cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

file(READ ${WORK}/installed.json layout)
string(JSON prefix GET "${layout}" prefix)

set(scratch ${WORK}/steps_example)
file(REMOVE_RECURSE ${scratch})
# The example reads ../tiny, so both keep their places.
file(COPY ${SOURCE_DIR}/examples/cmake_steps ${SOURCE_DIR}/examples/tiny
  DESTINATION ${scratch}/examples)
file(GLOB_RECURSE sources ${scratch}/examples/tiny/*)
execute_process(COMMAND touch -d @1600000000.5 ${sources})
set(build ${scratch}/build)

execute_process(COMMAND ${CMAKE_COMMAND} -S ${scratch}/examples/cmake_steps -B ${build}
  -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} RESULT_VARIABLE status OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  fail("configuring the example failed:\n" ${out})
endif()

function(build_expecting what step_runs)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    fail(${what} ": the build failed:\n" ${out})
  endif()
  string(FIND "${out}" "Compiling top.vvp" at)
  if(step_runs AND at EQUAL -1)
    fail(${what} ": the step did not run:\n" ${out})
  elseif(NOT step_runs AND NOT at EQUAL -1)
    fail(${what} ": the step ran:\n" ${out})
  endif()
endfunction()

build_expecting("first build" TRUE)
if(NOT EXISTS ${build}/top.vvp)
  fail("no top.vvp after the first build")
endif()
build_expecting("nothing changed" FALSE)
file(APPEND ${scratch}/examples/tiny/lib/fifo.vh "// edited\n")
build_expecting("lib/fifo.vh edited" TRUE)
build_expecting("nothing changed after that" FALSE)
