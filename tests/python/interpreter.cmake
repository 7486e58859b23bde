# Sets HDLIX_PYTHON to the interpreter the Python tests run with. Version managers put a shell
# script in front of the interpreter that costs most of a second per start, so the tests call
# the interpreter that script resolved to when CMake configured.
if(NOT DEFINED HDLIX_PYTHON)
  find_package(Python3 3.8 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE hdlix_python_resolved OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE hdlix_python_status)
  if(NOT hdlix_python_status EQUAL 0 OR NOT EXISTS "${hdlix_python_resolved}")
    set(hdlix_python_resolved ${Python3_EXECUTABLE})
  endif()
  set(HDLIX_PYTHON ${hdlix_python_resolved} CACHE FILEPATH "Interpreter for the Python tests")
endif()
