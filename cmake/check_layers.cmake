# Fails when a library includes a header of a layer above it, or reaches a
# header by a relative path (which would hide the layer it belongs to). Run at
# build time and by CTest:
#   cmake -DSOURCE_DIR=<repository> -P cmake/check_layers.cmake
# Each folder of Patcher/ may include its own headers and those of the layers
# it lists; app/ sits on top and may include everything. Both include forms
# count: "update/x.h" and <update/x.h>.
cmake_minimum_required(VERSION 3.25)
set(allowed_core core)
set(allowed_net core net)
set(allowed_update core net update)
set(allowed_settings core net settings)
set(allowed_ui core net update settings ui)
set(allowed_app core net update settings ui app)
set(layers core net update settings ui app)

set(include_line "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
set(violations "")
foreach(layer ${layers})
  file(GLOB_RECURSE files ${SOURCE_DIR}/Patcher/${layer}/*.h ${SOURCE_DIR}/Patcher/${layer}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "${include_line}")
    foreach(line ${includes})
      string(REGEX REPLACE "${include_line}.*" "\\1" included "${line}")
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      if(included MATCHES "(^|/)\\.\\.?/")
        string(APPEND violations "  ${shown}: ${line} (relative path)\n")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" target "${included}")
      if(included MATCHES "/" AND target IN_LIST layers AND NOT target IN_LIST allowed_${layer})
        string(APPEND violations "  ${shown}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "A lower layer includes a higher one:\n${violations}")
endif()
message(STATUS "Layers are one-way: core <- net <- update, settings <- ui <- app")
