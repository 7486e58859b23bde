# The Python package's unittest modules, one CTest test each, run against the built library.
include(${CMAKE_CURRENT_LIST_DIR}/interpreter.cmake)

set(hdlix_python_test_env
  "PYTHONPATH=set:${PROJECT_SOURCE_DIR}/python:${CMAKE_CURRENT_LIST_DIR}"
  "HDLIX_LIBRARY=set:$<TARGET_FILE:hdlix>"
  "HDLIX_PROJECT_VERSION=set:${PROJECT_VERSION}"
  "HDLIX_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}"
  "PYTHONDONTWRITEBYTECODE=set:1"
  "LD_LIBRARY_PATH=unset:")
if(TARGET hdlix_cli)
  list(APPEND hdlix_python_test_env "HDLIX_COMMAND=set:$<TARGET_FILE:hdlix_cli>")
endif()
# cmake/wheel.cmake defines the wheel's target after the tests, hence the generator expression.
list(APPEND hdlix_python_test_env
  "HDLIX_WHEEL_DIR=set:$<$<TARGET_EXISTS:hdlix_wheel>:${PROJECT_BINARY_DIR}/wheel>")
file(GLOB hdlix_python_test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
foreach(test_file IN LISTS hdlix_python_test_files)
  get_filename_component(module ${test_file} NAME_WE)
  add_test(NAME Python.${module}
    COMMAND ${HDLIX_PYTHON} -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(Python.${module} PROPERTIES
    ENVIRONMENT_MODIFICATION "${hdlix_python_test_env}"
    # An interpreter without the sanitizer runtime cannot load a sanitized library.
    LABELS "python;no-sanitizer")
endforeach()

# The public API's annotations, checked strictly (py.typed promises them to every caller).
find_program(HDLIX_MYPY mypy)
if(HDLIX_MYPY)
  add_test(NAME Python.mypy
    COMMAND ${HDLIX_MYPY} --strict --cache-dir ${CMAKE_CURRENT_BINARY_DIR}/mypy_cache
            --python-executable ${HDLIX_PYTHON} ${PROJECT_SOURCE_DIR}/python/hdlix)
  set_tests_properties(Python.mypy PROPERTIES LABELS python)
else()
  message(WARNING "mypy not found: the check of the Python package's annotations is not registered"
    " (tools/setup.sh test installs it)")
endif()
