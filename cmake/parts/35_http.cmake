# The HTTP router (cpp-httplib, which links OpenSSL, zlib and brotli) is a shared module,
# kelvarin-http.so, that a server loads beside the program when it starts; the command line never
# maps it. Its source ends in _module.cpp, which keeps it out of the core (30_charts.cmake).
kelvarin_module(kelvarin_http "kelvarin-http" ${CMAKE_SOURCE_DIR}/src/server/http_router_module.cpp)
target_link_libraries(kelvarin_http PRIVATE PkgConfig::HTTPLIB)

# Whatever links the core may start a server: build the module with it.
function(kelvarin_http_module_wiring)
  add_dependencies(kelvarin kelvarin_http)
  add_dependencies(kelvarin_tests kelvarin_http)
  add_dependencies(kelvarin_bench kelvarin_http)
endfunction()
cmake_language(DEFER CALL kelvarin_http_module_wiring)
