# Patcher.exe: the GUI-subsystem launcher (entry wWinMain) with its icon group,
# application manifest and version block. The icon is made at build time from
# the page's logo.
enable_language(RC)
set(windows_dir ${CMAKE_CURRENT_SOURCE_DIR}/app/windows)
set(windows_generated ${CMAKE_CURRENT_BINARY_DIR}/windows)
set(PATCHER_ICON ${windows_generated}/patcher.ico)
set(PATCHER_MANIFEST ${windows_generated}/patcher.manifest)
configure_file(${windows_dir}/patcher.manifest.in ${PATCHER_MANIFEST} @ONLY)
add_custom_command(
  OUTPUT ${PATCHER_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_generated}
  COMMAND Python3::Interpreter ${windows_dir}/make_icon.py
          ${CMAKE_CURRENT_SOURCE_DIR}/patcher-assets/logo.png ${PATCHER_ICON}
  DEPENDS ${windows_dir}/make_icon.py ${CMAKE_CURRENT_SOURCE_DIR}/patcher-assets/logo.png
  COMMENT "Making the launcher's icon group"
  VERBATIM)
configure_file(${windows_dir}/patcher.rc.in ${windows_generated}/patcher.rc @ONLY)
set_source_files_properties(${windows_generated}/patcher.rc PROPERTIES
  OBJECT_DEPENDS "${PATCHER_ICON};${PATCHER_MANIFEST}")

add_executable(Patcher WIN32 ${windows_dir}/patcher_main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/launcher_window_webview2.cpp
  ${windows_generated}/patcher.rc)
target_link_libraries(Patcher PRIVATE patcher_app patcher_webview2 patcher_embedded_assets ole32)
# The fallback view's controls (ui/fallback_view_win32.cpp); comctl32 is no
# KnownDLL, so it is delay-loaded from the system folder.
target_link_libraries(patcher_ui PUBLIC system_dll::comctl32)
add_dependencies(Patcher webview2_loader)
target_link_options(Patcher PRIVATE -municode)
