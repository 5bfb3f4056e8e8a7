# The release folder holds only what a player gets, its programs stripped (when
# PATCHER_SPLIT_DEBUG_INFO) (cmake/check_release_folder.cmake).
get_property(release_files GLOBAL PROPERTY PATCHER_RELEASE_FILES)
string(REPLACE ";" "|" release_files "${release_files}")
add_test(NAME ReleaseFolder.HoldsOnlyThePlayersFilesStripped
         COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_BINARY_DIR}/bin "-DFILES=${release_files}"
                 -DOBJDUMP=${CMAKE_OBJDUMP} -DSTRIPPED=${PATCHER_SPLIT_DEBUG_INFO}
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_release_folder.cmake)
