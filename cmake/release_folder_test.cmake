# The release folder holds only what a player gets, its programs stripped (when
# PATCHER_SPLIT_DEBUG_INFO) and, on Windows, importing only KnownDLLs
# (cmake/check_release_folder.cmake).
get_property(release_files GLOBAL PROPERTY PATCHER_RELEASE_FILES)
string(REPLACE ";" "|" release_files "${release_files}")
if(PATCHER_PLATFORM STREQUAL "windows")
  set(windows ON)
else()
  set(windows OFF)
endif()
add_test(NAME ReleaseFolder.HoldsOnlyThePlayersFilesStrippedWithSystemImports
         COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_BINARY_DIR}/bin "-DFILES=${release_files}"
                 -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDOWS=${windows} -DSTRIPPED=${PATCHER_SPLIT_DEBUG_INFO}
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_release_folder.cmake)
