# The WebView2 web view of Patcher.exe, built against the header of Microsoft's
# WebView2 SDK (the NuGet package Microsoft.Web.WebView2, restored by
# tools/ci/windows-build.sh; nothing of it is in the tree). The loader
# WebView2Loader.dll is copied beside the programs and loaded at run time.
set(PATCHER_WEBVIEW2_SDK "" CACHE PATH "The build/native folder of the Microsoft.Web.WebView2 package")
if(NOT EXISTS "${PATCHER_WEBVIEW2_SDK}/include/WebView2.h")
  message(FATAL_ERROR "PATCHER_WEBVIEW2_SDK must name the build/native folder of the Microsoft.Web.WebView2 "
                      "package (tools/ci/windows-build.sh restores it); no WebView2.h in '${PATCHER_WEBVIEW2_SDK}'")
endif()

add_library(patcher_webview2 STATIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/web_view_webview2.cpp)
# SYSTEM: the SDK's header carries pragmas and constructs of another compiler.
target_include_directories(patcher_webview2 SYSTEM PUBLIC
  ${PATCHER_WEBVIEW2_SDK}/include ${CMAKE_CURRENT_SOURCE_DIR}/ui/webview2_compat)
target_link_libraries(patcher_webview2 PUBLIC patcher_ui ole32 shlwapi)

set(PATCHER_WEBVIEW2_LOADER ${PATCHER_WEBVIEW2_SDK}/x64/WebView2Loader.dll)
add_custom_command(
  OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PATCHER_WEBVIEW2_LOADER} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/
  DEPENDS ${PATCHER_WEBVIEW2_LOADER}
  COMMENT "Copying WebView2Loader.dll beside the programs"
  VERBATIM)
add_custom_target(webview2_loader ALL DEPENDS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WebView2Loader.dll)
set_property(GLOBAL APPEND PROPERTY PATCHER_RELEASE_FILES WebView2Loader.dll)
