# The layer check against small trees, one file each: every form of a wrong
# include is caught, and the includes a layer may make pass.
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P cmake/check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)
# name | file under Patcher/ | its include line | expected verdict
set(cases
  "quoted_upward|core/a.h|#include \"net/b.h\"|refused"
  "angled_upward|net/a.cpp|#include <update/b.h>|refused"
  "indented_upward|settings/deep/a.h|  #  include \"ui/b.h\"|refused"
  "relative_parent|update/a.cpp|#include \"../ui/b.h\"|refused"
  "relative_same_folder|ui/a.cpp|#include \"./b.h\"|refused"
  "relative_inside_path|update/a.cpp|#include \"update/../ui/b.h\"|refused"
  "same_layer|update/a.cpp|#include \"update/b.h\"|allowed"
  "lower_layer|ui/a.cpp|#include <core/b.h>|allowed"
  "system_header|core/a.cpp|#include <string>|allowed"
  "system_header_with_folder|core/a.cpp|#include <sys/stat.h>|allowed"
  "app_on_top|app/a.cpp|#include \"ui/b.h\"|allowed")
set(failures "")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 line)
  list(GET fields 3 expected)
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/Patcher/${file} "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${SOURCE_DIR}/cmake/check_layers.cmake
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    set(verdict allowed)
  else()
    set(verdict refused)
  endif()
  if(NOT verdict STREQUAL expected)
    string(APPEND failures "  ${name}: ${verdict}, expected ${expected}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "The layer check judged wrongly:\n${failures}")
endif()
