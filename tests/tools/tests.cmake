# The command line is tested by running the real executable from a Python script: one ctest
# entry per group of cases, so that each reports on its own.
if(TARGET hdlix_cli)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(HDLIX_TEST_NINJA ninja)
  find_program(HDLIX_TEST_MAKE NAMES gmake make)
  find_program(HDLIX_TEST_DOT dot)
  find_program(HDLIX_TEST_STRACE strace)

  # Preloaded into hdlix to edit a header while a build runs. It is kept free of sanitizers:
  # it must load into the sanitized executable ahead of the sanitizer's runtime.
  add_library(hdlix_touch_on_open MODULE ${CMAKE_CURRENT_LIST_DIR}/touch_on_open.c)
  target_link_libraries(hdlix_touch_on_open PRIVATE ${CMAKE_DL_LIBS})
  target_compile_options(hdlix_touch_on_open PRIVATE -fno-sanitize=all)
  target_link_options(hdlix_touch_on_open PRIVATE -fno-sanitize=all)
  hdlix_set_warnings(hdlix_touch_on_open)

  set(hdlix_cli_test_script ${CMAKE_CURRENT_LIST_DIR}/hdlix_cli_test.py)
  set(hdlix_cli_test_args
    --hdlix $<TARGET_FILE:hdlix_cli>
    --examples ${PROJECT_SOURCE_DIR}/examples/tiny
    --preload $<TARGET_FILE:hdlix_touch_on_open>
    --project-version ${PROJECT_VERSION})
  set(hdlix_cli_test_groups
    HelpTest UsageTest ScanTest CheckTest UpdateTest EditDuringBuildTest DepsTest DemoTest
    StaleAnswerTest UnresolvedTest OutputTest LinkAndPermissionTest ReplacedFileTest
    ChangedBehindItsTimeStampTest StampKillTest
    IncrementalUpdateTest JsonAnswerTest ReadAheadTest EditUpdateTest)
  # Verilator tells which header a compiler reads behind a link; without it that part skips.
  find_program(HDLIX_TEST_VERILATOR verilator)
  if(HDLIX_TEST_VERILATOR)
    list(APPEND hdlix_cli_test_args --verilator ${HDLIX_TEST_VERILATOR})
  endif()

  foreach(tool IN ITEMS NINJA MAKE DOT STRACE)
    string(TOLOWER ${tool} option)
    if(HDLIX_TEST_${tool})
      list(APPEND hdlix_cli_test_args --${option} ${HDLIX_TEST_${tool}})
    else()
      message(WARNING "${option} not found: the hdlix tests that need it are not registered")
    endif()
  endforeach()
  if(HDLIX_TEST_NINJA)
    list(APPEND hdlix_cli_test_groups NinjaBuildTest NinjaIncludeSetTest)
  endif()
  if(HDLIX_TEST_MAKE)
    list(APPEND hdlix_cli_test_groups MakeBuildTest MakeIncludeSetTest)
  endif()
  if(HDLIX_TEST_DOT)
    list(APPEND hdlix_cli_test_groups DotRenderTest)
  endif()

  foreach(group IN LISTS hdlix_cli_test_groups)
    add_test(NAME hdlix_cli.${group}
      COMMAND ${Python3_EXECUTABLE} ${hdlix_cli_test_script} ${hdlix_cli_test_args} ${group})
    set_tests_properties(hdlix_cli.${group} PROPERTIES TIMEOUT 300 LABELS tools)
  endforeach()

  # Inputs read as compilers read them: file lists, defines, all branches. Verilator and
  # Icarus give the include sets hdlix is compared with; without them those cases skip.
  find_program(HDLIX_TEST_VERILATOR verilator)
  find_program(HDLIX_TEST_IVERILOG iverilog)
  set(hdlix_filelist_test_args
    --hdlix $<TARGET_FILE:hdlix_cli>
    --example ${PROJECT_SOURCE_DIR}/examples/filelist)
  set(hdlix_filelist_test_groups FileListTest CompilerTest ListSyntaxTest OutputSafetyTest)
  foreach(tool IN ITEMS VERILATOR IVERILOG NINJA MAKE)
    if(HDLIX_TEST_${tool})
      string(TOLOWER ${tool} option)
      list(APPEND hdlix_filelist_test_args --${option} ${HDLIX_TEST_${tool}})
    endif()
  endforeach()
  if(HDLIX_TEST_NINJA)
    list(APPEND hdlix_filelist_test_groups NinjaFileListTest)
  endif()
  if(HDLIX_TEST_MAKE)
    list(APPEND hdlix_filelist_test_groups MakeFileListTest)
  endif()
  foreach(group IN LISTS hdlix_filelist_test_groups)
    add_test(NAME hdlix_filelist.${group}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/filelist_test.py
              ${hdlix_filelist_test_args} ${group})
    set_tests_properties(hdlix_filelist.${group} PROPERTIES TIMEOUT 300 LABELS tools)
  endforeach()

  # What hdlix records, with and without --compiler, against what each compiler reads, case by
  # case; a compiler that is not installed skips its group.
  set(hdlix_compiler_rules_test_args --hdlix $<TARGET_FILE:hdlix_cli>)
  foreach(tool IN ITEMS VERILATOR IVERILOG)
    if(HDLIX_TEST_${tool})
      string(TOLOWER ${tool} option)
      list(APPEND hdlix_compiler_rules_test_args --${option} ${HDLIX_TEST_${tool}})
    endif()
  endforeach()
  foreach(group IN ITEMS test_verilator test_icarus test_without_a_compiler)
    add_test(NAME hdlix_compiler_rules.${group}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/compiler_rules_test.py
              ${hdlix_compiler_rules_test_args} CompilerRulesTest.${group})
    set_tests_properties(hdlix_compiler_rules.${group} PROPERTIES TIMEOUT 300 LABELS tools)
  endforeach()

  # Design units: order, --top and library search, against the real compilers and build tools;
  # a group whose tool is missing skips.
  set(hdlix_units_test_args --hdlix $<TARGET_FILE:hdlix_cli>)
  foreach(tool IN ITEMS VERILATOR IVERILOG NINJA MAKE)
    if(HDLIX_TEST_${tool})
      string(TOLOWER ${tool} option)
      list(APPEND hdlix_units_test_args --${option} ${HDLIX_TEST_${tool}})
    endif()
  endforeach()
  foreach(group IN ITEMS OrderTest TopTest LibrarySearchTest NinjaUnitsTest MakeUnitsTest)
    add_test(NAME hdlix_units.${group}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/units_test.py
              ${hdlix_units_test_args} ${group})
    set_tests_properties(hdlix_units.${group} PROPERTIES TIMEOUT 300 LABELS tools)
  endforeach()
endif()

# The set-up script that the README's commands and CI run, against stand-ins for the package
# tools: it needs no build and no network.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME SetupScript
  COMMAND ${Python3_EXECUTABLE} -m unittest -v setup_test
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(SetupScript PROPERTIES LABELS tools ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
