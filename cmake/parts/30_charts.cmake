# Charts: V8 from Debian's libnode runs the echarts bundle. Both live in a shared module,
# kelvarin-charts.so, that the program loads beside itself on the first chart; the core and the
# program do not link V8. scripts/setup.sh unpacks libnode into third_party/ and installs the
# bundle into charts/.
set(KELVARIN_LIBNODE_DIR ${CMAKE_SOURCE_DIR}/third_party/libnode/usr)
set(KELVARIN_LIBNODE_LIBDIR ${KELVARIN_LIBNODE_DIR}/lib/x86_64-linux-gnu)
find_library(KELVARIN_LIBNODE NAMES node PATHS ${KELVARIN_LIBNODE_LIBDIR} NO_DEFAULT_PATH REQUIRED)
set(KELVARIN_ECHARTS_BUNDLE ${CMAKE_SOURCE_DIR}/charts/node_modules/echarts/dist/echarts.common.min.js)
if(NOT EXISTS ${KELVARIN_ECHARTS_BUNDLE})
  message(FATAL_ERROR "echarts bundle missing: run scripts/setup.sh (npm ci in charts/)")
endif()

get_target_property(KELVARIN_CORE_SOURCES_NOW kelvarin_core SOURCES)
list(FILTER KELVARIN_CORE_SOURCES_NOW EXCLUDE REGEX ".*_module\\.cpp$")
set_property(TARGET kelvarin_core PROPERTY SOURCES ${KELVARIN_CORE_SOURCES_NOW})

kelvarin_module(kelvarin_charts "kelvarin-charts" ${CMAKE_SOURCE_DIR}/src/engine/tools/chart_engine_module.cpp)
# V8's headers are large and warn a lot: system headers, in this module only.
target_include_directories(kelvarin_charts SYSTEM PRIVATE ${KELVARIN_LIBNODE_DIR}/include/node)
target_link_libraries(kelvarin_charts PRIVATE ${KELVARIN_LIBNODE} fmt::fmt nlohmann_json::nlohmann_json)
target_link_options(kelvarin_charts PRIVATE "LINKER:-rpath,${KELVARIN_LIBNODE_LIBDIR}")
# libnode is built without RTTI: V8's classes have no typeinfo for UBSan's vptr check to name, so a
# sanitizer build (scripts/sanitize.sh) could not link the module.
target_compile_options(kelvarin_charts PRIVATE -fno-sanitize=vptr)
kelvarin_embed(kelvarin_charts embedded_chart_files ${CMAKE_SOURCE_DIR}/charts/node_modules/echarts/dist
               ${KELVARIN_ECHARTS_BUNDLE})
# The core loads modules with dlopen.
target_link_libraries(kelvarin_core PUBLIC ${CMAKE_DL_LIBS})

# Whatever links the core may draw a chart: build the module with it.
function(kelvarin_chart_module_wiring)
  add_dependencies(kelvarin kelvarin_charts)
  add_dependencies(kelvarin_tests kelvarin_charts)
  add_dependencies(kelvarin_bench kelvarin_charts)
endfunction()
cmake_language(DEFER CALL kelvarin_chart_module_wiring)
