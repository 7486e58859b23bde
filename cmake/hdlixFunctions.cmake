# hdlix_add_command: a custom command whose step runs again exactly when one of its Verilog
# sources or any file they include changed, through `hdlix update` and a DEPFILE.
#
#   hdlix_add_command(
#     OUTPUT <file>...                  what the step makes (relative: to the binary directory)
#     COMMAND <command> [<arg>...]      the step itself, run after `hdlix update`
#     [ROOTS <file>...]                 the Verilog roots, in order (relative: to the source dir)
#     [FILE_LISTS <file>...]            file lists, read as -F reads them: a relative path in a
#                                       list is taken from the list's own directory
#     [INCLUDE_DIRS <dir>...]           searched for includes, in order
#     [DEFINES <name>[=<value>]...]     predefined macros
#     [ALL_BRANCHES]                    record the includes of every branch of every conditional
#     [TOP <unit>...]                   keep only what these design units need (turns UNITS on)
#     [UNITS]                           read design units: modules found by name join the depfile
#     [LIBRARY_DIRS <dir>...]           -y: searched for a unit that no source declares
#     [LIBRARY_FILES <file>...]         -v: library files
#     [LIBRARY_EXTENSIONS <ext>...]     +libext+: extensions tried after a unit's name (".sv")
#     [COMPILER verilator|icarus]       read as that compiler reads: its predefined macros and
#                                       its include search; its current directory is taken to
#                                       be the binary directory, where hdlix runs
#     [DATABASE <file>]                 the kept dependency document (default:
#                                       <first output>.hdlix.json beside the output)
#     [DEPENDS <file>...] [WORKING_DIRECTORY <dir>] [COMMENT <text>])
#
# ROOTS, FILE_LISTS or both name the roots. `hdlix update` runs in a command of its own on
# every build: it rewrites the document and the depfile <first output>.d when anything recorded
# changed, and touches the stamp <first output>.includes only when the set of files the step
# reads changed (a header created where the search now finds it first, in a directory searched
# before the one it was found in). The step depends on the stamp and reads the depfile, which
# names its headers and every file list read, nested ones too; so editing one of them, or a
# change of the include set, runs again exactly the steps concerned, and a build where nothing
# changed runs update and no step. Ninja's restat and Make's look at the stamp's time after its
# recipe see an untouched stamp as unchanged. A relative path in a depfile is read from the current binary directory, so hdlix
# runs there with absolute roots, directories and lists whatever WORKING_DIRECTORY is (which
# applies to COMMAND only): every path it records is then absolute. Needs CMake 3.20 for the
# Makefile generators' DEPFILE; Ninja has it in any version this package supports.
include_guard(GLOBAL)

function(hdlix_add_command)
  cmake_parse_arguments(PARSE_ARGV 0 arg "ALL_BRANCHES;UNITS"
    "DATABASE;WORKING_DIRECTORY;COMMENT;COMPILER"
    "OUTPUT;COMMAND;ROOTS;INCLUDE_DIRS;DEFINES;FILE_LISTS;DEPENDS;TOP;LIBRARY_DIRS;LIBRARY_FILES;LIBRARY_EXTENSIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hdlix_add_command: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required IN ITEMS OUTPUT COMMAND)
    if(NOT arg_${required})
      message(FATAL_ERROR "hdlix_add_command: ${required} is required")
    endif()
  endforeach()
  if(NOT arg_ROOTS AND NOT arg_FILE_LISTS)
    message(FATAL_ERROR "hdlix_add_command: ROOTS or FILE_LISTS is required")
  endif()
  if(NOT CMAKE_GENERATOR MATCHES "Ninja" AND CMAKE_VERSION VERSION_LESS 3.20)
    message(FATAL_ERROR "hdlix_add_command: the ${CMAKE_GENERATOR} generator reads a DEPFILE "
      "from CMake 3.20 on; this is ${CMAKE_VERSION}")
  endif()
  if(NOT TARGET hdlix::cli)
    message(FATAL_ERROR "hdlix_add_command: this hdlix was installed without the hdlix command")
  endif()

  set(outputs "")
  foreach(output IN LISTS arg_OUTPUT)
    get_filename_component(output "${output}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    list(APPEND outputs "${output}")
  endforeach()
  list(GET outputs 0 first_output)
  set(depfile "${first_output}.d")
  if(arg_DATABASE)
    get_filename_component(database "${arg_DATABASE}" ABSOLUTE
      BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    set(database "${first_output}.hdlix.json")
  endif()
  set(command ${arg_COMMAND})
  if(arg_WORKING_DIRECTORY)
    get_filename_component(working_directory "${arg_WORKING_DIRECTORY}" ABSOLUTE
      BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(command "${CMAKE_COMMAND}" -E chdir "${working_directory}" ${arg_COMMAND})
  endif()

  set(update hdlix::cli update "${database}" --depfile "${depfile}" --target "${first_output}")
  foreach(directory IN LISTS arg_INCLUDE_DIRS)
    get_filename_component(directory "${directory}" ABSOLUTE)
    list(APPEND update -I "${directory}")
  endforeach()
  foreach(define IN LISTS arg_DEFINES)
    list(APPEND update -D "${define}")
  endforeach()
  set(inputs "")
  foreach(file_list IN LISTS arg_FILE_LISTS)
    get_filename_component(file_list "${file_list}" ABSOLUTE)
    list(APPEND update -F "${file_list}")
    list(APPEND inputs "${file_list}")
  endforeach()
  if(arg_ALL_BRANCHES)
    list(APPEND update --all-branches)
  endif()
  foreach(top IN LISTS arg_TOP)
    list(APPEND update --top "${top}")
  endforeach()
  if(arg_UNITS)
    list(APPEND update --units)
  endif()
  foreach(directory IN LISTS arg_LIBRARY_DIRS)
    get_filename_component(directory "${directory}" ABSOLUTE)
    list(APPEND update -y "${directory}")
  endforeach()
  foreach(file IN LISTS arg_LIBRARY_FILES)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND update -v "${file}")
    list(APPEND inputs "${file}")
  endforeach()
  foreach(extension IN LISTS arg_LIBRARY_EXTENSIONS)
    list(APPEND update "+libext+${extension}")
  endforeach()
  if(DEFINED arg_COMPILER)
    if(NOT arg_COMPILER MATCHES "^(verilator|icarus)$")
      message(FATAL_ERROR "hdlix_add_command: COMPILER must be verilator or icarus, not "
        "'${arg_COMPILER}'")
    endif()
    list(APPEND update --compiler "${arg_COMPILER}")
  endif()
  foreach(root IN LISTS arg_ROOTS)
    get_filename_component(root "${root}" ABSOLUTE)
    list(APPEND update "${root}")
    list(APPEND inputs "${root}")
  endforeach()

  if(NOT arg_COMMENT)
    set(arg_COMMENT "Generating ${arg_OUTPUT}")
  endif()
  set(stamp "${first_output}.includes")
  # Never made, so that the command that depends on it runs on every build.
  set(always "${first_output}.includes-always")
  set_source_files_properties("${always}" PROPERTIES SYMBOLIC TRUE)
  add_custom_command(OUTPUT "${always}" COMMAND "${CMAKE_COMMAND}" -E true VERBATIM)
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${update} --stamp "${stamp}" --quiet
    DEPENDS "${always}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    COMMENT "Checking the includes of ${arg_OUTPUT}"
    VERBATIM)
  # The depfile names the headers and every list read; the roots and the lists given are
  # plain dependencies too, and so is the command line itself, since a new one may decide
  # differently.
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${command}
    DEPENDS ${inputs} ${arg_DEPENDS} "${stamp}" "$<TARGET_FILE:hdlix::cli>"
    DEPFILE "${depfile}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    COMMENT "${arg_COMMENT}"
    VERBATIM)
endfunction()
