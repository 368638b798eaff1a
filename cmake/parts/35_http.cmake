# The HTTP router (cpp-httplib, which links OpenSSL, zlib and brotli) is a shared module,
# kelvarin-http.so, that a server loads beside the program when it starts; the command line never
# maps it. Its source ends in _module.cpp, which keeps it out of the core (30_charts.cmake).
add_library(kelvarin_http MODULE ${CMAKE_SOURCE_DIR}/src/server/http_router_module.cpp)
set_target_properties(kelvarin_http PROPERTIES PREFIX "" OUTPUT_NAME "kelvarin-http"
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(kelvarin_http PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kelvarin_http PRIVATE PkgConfig::HTTPLIB)
target_link_options(kelvarin_http PRIVATE "LINKER:--no-undefined")

# Whatever links the core may start a server: build the module with it.
function(kelvarin_http_module_wiring)
  add_dependencies(kelvarin kelvarin_http)
  add_dependencies(kelvarin_tests kelvarin_http)
  add_dependencies(kelvarin_bench kelvarin_http)
endfunction()
cmake_language(DEFER CALL kelvarin_http_module_wiring)
