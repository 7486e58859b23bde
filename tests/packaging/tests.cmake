# Packaging: install into a scratch prefix, move the tree, then build and run the README's
# consumers (find_package, pkg-config, Python) against the moved copy.
include(${CMAKE_CURRENT_LIST_DIR}/../python/interpreter.cmake)

set(hdlix_packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(hdlix_packaging_work ${CMAKE_CURRENT_BINARY_DIR}/packaging)
if(TARGET hdlix_cli)
  set(hdlix_expect_tool ON)
else()
  set(hdlix_expect_tool OFF)
endif()

add_test(NAME PackagingInstallsMovableTree
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK=${hdlix_packaging_work}
          -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DEXPECT_TOOL=${hdlix_expect_tool}
          -DREADELF=${CMAKE_READELF} -P ${hdlix_packaging_dir}/install_tree.cmake)
set_tests_properties(PackagingInstallsMovableTree PROPERTIES
  FIXTURES_SETUP hdlix_installed_tree LABELS packaging RESOURCE_LOCK hdlix_installed_tree)

# A sanitizer build's flags go to the consumers too, so that they link its runtime.
set(hdlix_consumer_args -DWORK=${hdlix_packaging_work} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DC_COMPILER=${CMAKE_C_COMPILER} "-DC_FLAGS=${CMAKE_C_FLAGS}"
  "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}" -DGENERATOR=${CMAKE_GENERATOR}
  -DPYTHON=${HDLIX_PYTHON})
foreach(consumer IN ITEMS FindPackage:cmake PkgConfig:pkg-config Python:python)
  string(REPLACE ":" ";" consumer ${consumer})
  list(GET consumer 0 name)
  list(GET consumer 1 mode)
  add_test(NAME Packaging${name}ConsumerRunsFromMovedPrefix
    COMMAND ${CMAKE_COMMAND} ${hdlix_consumer_args} -DMODE=${mode}
            -P ${hdlix_packaging_dir}/consume.cmake)
  set_tests_properties(Packaging${name}ConsumerRunsFromMovedPrefix PROPERTIES
    FIXTURES_REQUIRED hdlix_installed_tree LABELS packaging RESOURCE_LOCK hdlix_installed_tree)
endforeach()
# Python cannot load a library built with a sanitizer runtime that the interpreter lacks.
set_tests_properties(PackagingPythonConsumerRunsFromMovedPrefix PROPERTIES
  LABELS "packaging;no-sanitizer")

add_test(NAME PackagingFindPackageChecksVersions
  COMMAND ${CMAKE_COMMAND} -DWORK=${hdlix_packaging_work} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DGENERATOR=${CMAKE_GENERATOR} -P ${hdlix_packaging_dir}/find_package_versions.cmake)
set_tests_properties(PackagingFindPackageChecksVersions PROPERTIES
  FIXTURES_REQUIRED hdlix_installed_tree LABELS packaging RESOURCE_LOCK hdlix_installed_tree)

add_test(NAME ReadmeExamplesAreTheTestedFiles
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          "-DREQUIRED=examples/use_from_c.c;examples/cmake/CMakeLists.txt;\
examples/build_with_pkg_config.sh;examples/use_from_python.py;\
examples/cmake_steps/CMakeLists.txt"
          -P ${hdlix_packaging_dir}/readme_examples.cmake)
set_tests_properties(ReadmeExamplesAreTheTestedFiles PROPERTIES LABELS packaging)

add_test(NAME PackagingAddCommandTakesACompiler
  COMMAND ${CMAKE_COMMAND} -DWORK=${hdlix_packaging_work} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DGENERATOR=${CMAKE_GENERATOR} -P ${hdlix_packaging_dir}/add_command_compiler.cmake)
set_tests_properties(PackagingAddCommandTakesACompiler PROPERTIES LABELS packaging)

# hdlix_add_command in a consumer, with each generator that reads a DEPFILE here.
if(TARGET hdlix_cli)
  find_program(HDLIX_TEST_MAKE NAMES gmake make)
  find_program(HDLIX_TEST_NINJA ninja)
  foreach(generator IN ITEMS Ninja "Unix Makefiles")
    if(generator STREQUAL "Ninja")
      set(program ${HDLIX_TEST_NINJA})
    else()
      set(program ${HDLIX_TEST_MAKE})
    endif()
    if(NOT program)
      message(WARNING "no make program for ${generator}: its hdlix_add_command test is skipped")
      continue()
    endif()
    string(REPLACE " " "" name "${generator}")
    add_test(NAME PackagingDepfileCommandWith${name}
      COMMAND ${CMAKE_COMMAND} -DWORK=${hdlix_packaging_work} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
              "-DGENERATOR=${generator}" -DMAKE_PROGRAM=${program}
              -P ${hdlix_packaging_dir}/depfile_consumer.cmake)
    set_tests_properties(PackagingDepfileCommandWith${name} PROPERTIES
      FIXTURES_REQUIRED hdlix_installed_tree LABELS packaging RESOURCE_LOCK hdlix_installed_tree)
  endforeach()
endif()

find_program(HDLIX_TEST_IVERILOG iverilog)
if(TARGET hdlix_cli AND HDLIX_TEST_IVERILOG)
  add_test(NAME PackagingStepsExampleRunsAgainAfterAnEdit
    COMMAND ${CMAKE_COMMAND} -DWORK=${hdlix_packaging_work} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DGENERATOR=${CMAKE_GENERATOR} -P ${hdlix_packaging_dir}/steps_example.cmake)
  set_tests_properties(PackagingStepsExampleRunsAgainAfterAnEdit PROPERTIES
    FIXTURES_REQUIRED hdlix_installed_tree LABELS packaging RESOURCE_LOCK hdlix_installed_tree)
elseif(TARGET hdlix_cli)
  message(WARNING "iverilog not found: the test of examples/cmake_steps is not registered")
endif()
