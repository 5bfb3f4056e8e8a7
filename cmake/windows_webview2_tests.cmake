# tests/windows also tests the WebView2 backend: against fakes whose bases are
# generated from the SDK's own WebView2.h (so they have the real ABI), and with
# the real loader beside the programs. The launcher tests start Patcher.exe (and
# the stub client as its game).
set(fakes_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(fakes_header ${fakes_dir}/webview2_unimplemented.h)
add_custom_command(
  OUTPUT ${fakes_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${fakes_dir}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/windows/make_webview2_fakes.py
          ${PATCHER_WEBVIEW2_SDK}/include/WebView2.h ${fakes_header}
          ICoreWebView2Environment ICoreWebView2Controller2 ICoreWebView2 ICoreWebView2Settings ICoreWebView2Settings5
          ICoreWebView2AcceleratorKeyPressedEventArgs
          ICoreWebView2WebResourceRequestedEventArgs ICoreWebView2WebResourceRequest
          ICoreWebView2WebResourceResponse ICoreWebView2WebMessageReceivedEventArgs
          ICoreWebView2NavigationCompletedEventArgs ICoreWebView2NavigationStartingEventArgs
          ICoreWebView2NewWindowRequestedEventArgs ICoreWebView2ProcessFailedEventArgs
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/make_webview2_fakes.py ${PATCHER_WEBVIEW2_SDK}/include/WebView2.h
  COMMENT "Generating the WebView2 fakes' bases from WebView2.h"
  VERBATIM)
target_sources(test_windows PRIVATE ${fakes_header})
target_include_directories(test_windows PRIVATE ${fakes_dir})
target_link_libraries(test_windows PRIVATE patcher_webview2 patcher_embedded_assets)
add_dependencies(test_windows Patcher webview2_loader test_stub_client)
