# Charts: V8 from Debian's libnode runs the echarts bundle, which is compiled into the program.
# scripts/setup.sh unpacks libnode into third_party/ and installs the bundle into charts/.
set(KELVARIN_LIBNODE_DIR ${CMAKE_SOURCE_DIR}/third_party/libnode/usr)
set(KELVARIN_LIBNODE_LIBDIR ${KELVARIN_LIBNODE_DIR}/lib/x86_64-linux-gnu)
find_library(KELVARIN_LIBNODE NAMES node PATHS ${KELVARIN_LIBNODE_LIBDIR} NO_DEFAULT_PATH REQUIRED)
set(KELVARIN_ECHARTS_BUNDLE ${CMAKE_SOURCE_DIR}/charts/node_modules/echarts/dist/echarts.common.min.js)
if(NOT EXISTS ${KELVARIN_ECHARTS_BUNDLE})
  message(FATAL_ERROR "echarts bundle missing: run scripts/setup.sh (npm ci in charts/)")
endif()

# V8's headers only in the chart engine's own source: they are large and warn a lot.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/engine/tools/chart_engine.cpp PROPERTIES
  COMPILE_OPTIONS "-isystem;${KELVARIN_LIBNODE_DIR}/include/node")
target_link_libraries(kelvarin_core PUBLIC ${KELVARIN_LIBNODE})
# Executables that link the core find libnode where setup.sh put it.
target_link_options(kelvarin_core INTERFACE "LINKER:-rpath,${KELVARIN_LIBNODE_LIBDIR}")
kelvarin_embed(kelvarin_core embedded_chart_files ${CMAKE_SOURCE_DIR}/charts/node_modules/echarts/dist
               ${KELVARIN_ECHARTS_BUNDLE})
