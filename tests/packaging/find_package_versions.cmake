# find_package(hdlix) on the moved install tree: which version requests it accepts, and where
# the imported target hdlix::hdlix points.
#
# -DWORK=<scratch dir> -DSOURCE_DIR=<source tree> -DGENERATOR=<generator>

cmake_minimum_required(VERSION 3.25)

file(READ ${WORK}/installed.json layout)
foreach(entry prefix libdir CMAKE_INSTALL_INCLUDEDIR)
  string(JSON ${entry} GET "${layout}" ${entry})
endforeach()
string(JOIN "\n" found_answer "found=1" "version=1.0.0"
  "includes=${prefix}/${CMAKE_INSTALL_INCLUDEDIR}"
  "location=${prefix}/${libdir}/vuzidudi.ro.1.0.0" "soname=vuzidudi.ro.1" "")
set(missing_answer "found=0\nversion=\n")

# One major version is one ABI: a 1.0.0 install serves 1, 1.0 and 1.0.0, but not a newer
# minor or patch, nor another major.
set(cases
  "=${found_answer}" "1=${found_answer}" "1.0=${found_answer}" "1.0.0 EXACT=${found_answer}"
  "1.0.1=${missing_answer}" "1.1=${missing_answer}" "2.0=${missing_answer}"
  "0.9=${missing_answer}")
set(failures "")
foreach(case IN LISTS cases)
  string(FIND "${case}" "=" split)
  string(SUBSTRING "${case}" 0 ${split} request)
  math(EXPR split "${split} + 1")
  string(SUBSTRING "${case}" ${split} -1 expected)
  set(probe ${WORK}/version_probe)
  file(REMOVE_RECURSE ${probe})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_PREFIX_PATH
      ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/packaging/version_probe -B ${probe}
      -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} "-DREQUEST=${request}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "probe for '${request}' failed to configure:\n${out}")
  endif()
  file(READ ${probe}/answer.txt answer)
  if(NOT answer STREQUAL expected)
    string(APPEND failures
      "find_package(hdlix ${request}):\n got:\n${answer} expected:\n${expected}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
