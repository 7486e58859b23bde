# The Python wheel that carries the built shared object and, when it is built, the command line:
# build/<preset>/wheel/hdlix-<version>-py3-none-<platform>.whl. It is made by the package's own
# build backend (standard library only), so it needs no network and no Python package beyond
# the interpreter. `pip install` of that file gives a package that works with no set-up.
find_package(Python3 3.8 COMPONENTS Interpreter QUIET)
option(HDLIX_BUILD_WHEEL "Build the Python wheel that carries the library" ${Python3_FOUND})
if(HDLIX_BUILD_WHEEL)
  if(NOT Python3_FOUND)
    message(FATAL_ERROR "HDLIX_BUILD_WHEEL needs a Python 3 interpreter")
  endif()
  set(hdlix_wheel_dir ${PROJECT_BINARY_DIR}/wheel)
  # The version comes from include/hdlix.h, which the backend reads beside the package.
  set(hdlix_wheel_args --library $<TARGET_FILE:hdlix> --soname $<TARGET_SONAME_FILE_NAME:hdlix>)
  set(hdlix_wheel_depends hdlix $<TARGET_FILE:hdlix>)
  if(TARGET hdlix_cli)
    list(APPEND hdlix_wheel_args --command $<TARGET_FILE:hdlix_cli>)
    list(APPEND hdlix_wheel_depends hdlix_cli $<TARGET_FILE:hdlix_cli>)
  endif()
  file(GLOB hdlix_wheel_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/hdlix/*.py)
  add_custom_command(OUTPUT ${hdlix_wheel_dir}/built
    COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/python/build_backend.py
            ${hdlix_wheel_args} ${hdlix_wheel_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${hdlix_wheel_dir}/built
    DEPENDS ${hdlix_wheel_depends} ${hdlix_wheel_sources}
            ${PROJECT_SOURCE_DIR}/python/hdlix/py.typed
            ${PROJECT_SOURCE_DIR}/python/build_backend.py
            ${PROJECT_SOURCE_DIR}/python/pyproject.toml
            ${PROJECT_SOURCE_DIR}/include/hdlix.h
    COMMENT "Writing the Python wheel into ${hdlix_wheel_dir}"
    VERBATIM)
  add_custom_target(hdlix_wheel ALL DEPENDS ${hdlix_wheel_dir}/built)
endif()
