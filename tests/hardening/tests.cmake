# Inputs of hundreds of megabytes get a program of their own, so that the ordinary suite stays
# quick. Their label huge keeps them out of the README's test command (the ci test preset) and
# out of the asan and tsan presets, where they would take many minutes; CI runs them as a step
# of their own (the ci-huge test preset). One label only: gtest_discover_tests flattens a list
# given in PROPERTIES. RUN_SERIAL keeps two of them from holding a gigabyte each at once.
add_executable(hdlix_huge_tests ${CMAKE_CURRENT_SOURCE_DIR}/hardening/huge_inputs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/temp_tree.cpp $<TARGET_OBJECTS:hdlix_core>)
target_include_directories(hdlix_huge_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(hdlix_huge_tests PRIVATE HDLIX_BUILDING)
target_link_libraries(hdlix_huge_tests PRIVATE GTest::gtest GTest::gtest_main)
hdlix_set_warnings(hdlix_huge_tests)
gtest_discover_tests(hdlix_huge_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS huge TIMEOUT 1800 RUN_SERIAL TRUE)
