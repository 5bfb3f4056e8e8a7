# Patcher.exe: the GUI-subsystem launcher with its version block, application
# manifest and icon group.
add_executable(Patcher WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/app/windows/patcher_main.cpp)
target_link_libraries(Patcher PRIVATE patcher_ui)
target_link_options(Patcher PRIVATE -municode)
