# Packaging: install into a scratch prefix, move the tree, then check find_package against the
# moved copy.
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

add_test(NAME PackagingFindPackageChecksVersions
  COMMAND ${CMAKE_COMMAND} -DWORK=${hdlix_packaging_work} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DGENERATOR=${CMAKE_GENERATOR} -P ${hdlix_packaging_dir}/find_package_versions.cmake)
set_tests_properties(PackagingFindPackageChecksVersions PROPERTIES
  FIXTURES_REQUIRED hdlix_installed_tree LABELS packaging RESOURCE_LOCK hdlix_installed_tree)

add_test(NAME ReadmeExamplesAreTheTestedFiles
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          "-DREQUIRED=examples/use_from_c.c;examples/cmake/CMakeLists.txt;examples/build_with_pkg_config.sh;examples/use_from_python.py"
          -P ${hdlix_packaging_dir}/readme_examples.cmake)
set_tests_properties(ReadmeExamplesAreTheTestedFiles PROPERTIES LABELS packaging)
