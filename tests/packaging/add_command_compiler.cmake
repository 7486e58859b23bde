# hdlix_add_command's COMPILER: a named compiler reaches the `hdlix update` of the step, and a
# name hdlix does not know stops the configure with one message. Needs no install: the command
# stands in as an imported executable.
#
# -DWORK=<scratch dir> -DSOURCE_DIR=<source tree> -DGENERATOR=<generator>

cmake_minimum_required(VERSION 3.25)

set(scratch ${WORK}/add_command_compiler)
file(REMOVE_RECURSE ${scratch})

function(configure name compiler)
  set(source ${scratch}/${name})
  file(WRITE ${source}/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(add_command_compiler NONE)
add_executable(hdlix::cli IMPORTED)
set_target_properties(hdlix::cli PROPERTIES IMPORTED_LOCATION /bin/true)
include(${SOURCE_DIR}/cmake/hdlixFunctions.cmake)
hdlix_add_command(OUTPUT top.out COMMAND touch top.out ROOTS top.sv COMPILER ${compiler})
add_custom_target(steps ALL DEPENDS top.out)
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${source}/build -G ${GENERATOR}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status ${status} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

configure(known icarus)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "COMPILER icarus did not configure:\n${out}")
endif()
file(GLOB_RECURSE generated ${scratch}/known/build/*.ninja ${scratch}/known/build/*.make)
set(found OFF)
foreach(file IN LISTS generated)
  file(READ ${file} text)
  string(FIND "${text}" "--compiler icarus" at)
  if(NOT at EQUAL -1)
    set(found ON)
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no step runs `hdlix update ... --compiler icarus`")
endif()

configure(unknown gcc)
if(status EQUAL 0)
  message(FATAL_ERROR "COMPILER gcc configured")
endif()
string(FIND "${out}" "hdlix_add_command: COMPILER must be verilator or icarus, not 'gcc'" at)
if(at EQUAL -1)
  message(FATAL_ERROR "COMPILER gcc failed without naming it:\n${out}")
endif()
