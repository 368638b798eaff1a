# The window face: the UI bundle embedded into the core, GTK + WebKitGTK for the executable only,
# and the UI and browser tests.
pkg_check_modules(KELVARIN_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

set(KELVARIN_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(KELVARIN_UI_DIST ${KELVARIN_UI_DIR}/dist)
find_program(KELVARIN_NPM npm)
find_program(KELVARIN_NODE node)
set(KELVARIN_UI_BUILDABLE OFF)
if(KELVARIN_NPM AND EXISTS ${KELVARIN_UI_DIR}/node_modules)
  set(KELVARIN_UI_BUILDABLE ON)
endif()

# The bundle's file names are stable (no content hashes), so the list found here stays right
# when the UI is rebuilt; a first configure builds it once so the list exists.
if(KELVARIN_UI_BUILDABLE AND NOT EXISTS ${KELVARIN_UI_DIST}/index.html)
  message(STATUS "Building the UI bundle")
  execute_process(COMMAND ${KELVARIN_NPM} run --silent build WORKING_DIRECTORY ${KELVARIN_UI_DIR}
                  RESULT_VARIABLE ui_result)
  if(NOT ui_result EQUAL 0)
    message(WARNING "The UI bundle did not build; the program will serve no UI")
  endif()
endif()
file(GLOB_RECURSE KELVARIN_UI_FILES CONFIGURE_DEPENDS ${KELVARIN_UI_DIST}/*)

if(KELVARIN_UI_BUILDABLE)
  # Only hand-written inputs: the build writes into public/ too.
  file(GLOB_RECURSE KELVARIN_UI_INPUTS CONFIGURE_DEPENDS
       ${KELVARIN_UI_DIR}/src/* ${KELVARIN_UI_DIR}/tools/*)
  list(APPEND KELVARIN_UI_INPUTS
       ${KELVARIN_UI_DIR}/index.html ${KELVARIN_UI_DIR}/vite.config.ts ${KELVARIN_UI_DIR}/package-lock.json
       ${CMAKE_SOURCE_DIR}/CMakeLists.txt
       ${KELVARIN_UI_DIR}/public/assets/main.css ${KELVARIN_UI_DIR}/public/assets/kelvarin.png
       ${KELVARIN_UI_DIR}/public/assets/profile.png)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/ui_bundle.stamp
    BYPRODUCTS ${KELVARIN_UI_FILES}
    COMMAND ${KELVARIN_NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui_bundle.stamp
    WORKING_DIRECTORY ${KELVARIN_UI_DIR}
    DEPENDS ${KELVARIN_UI_INPUTS}
    COMMENT "Building the UI bundle (vite)"
    VERBATIM)
  add_custom_target(kelvarin_ui DEPENDS ${CMAKE_BINARY_DIR}/ui_bundle.stamp)
  add_dependencies(kelvarin_core kelvarin_ui)
endif()
kelvarin_embed(kelvarin_core embedded_ui_files ${KELVARIN_UI_DIST} ${KELVARIN_UI_FILES})

# Text files of the bundle are compressed here, once, at the highest levels; the server picks the
# stored form a client accepts (brotli at that level takes about a second for app.js).
add_executable(precompress ${CMAKE_SOURCE_DIR}/tools/precompress.cpp)
target_link_libraries(precompress PRIVATE brotlienc z)
set(KELVARIN_UI_PACKED_DIR ${CMAKE_BINARY_DIR}/ui_packed)
set(KELVARIN_UI_PACKED_FILES)
foreach(ui_file ${KELVARIN_UI_FILES})
  if(NOT ui_file MATCHES "\\.(html|js|css|json|svg|txt)$")
    continue()
  endif()
  file(RELATIVE_PATH ui_rel ${KELVARIN_UI_DIST} ${ui_file})
  set(packed ${KELVARIN_UI_PACKED_DIR}/${ui_rel})
  get_filename_component(packed_dir ${packed} DIRECTORY)
  add_custom_command(
    OUTPUT ${packed}.br ${packed}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packed_dir}
    COMMAND precompress ${ui_file} ${packed}.br ${packed}.gz
    DEPENDS precompress ${ui_file}
    COMMENT "Compressing ${ui_rel}"
    VERBATIM)
  list(APPEND KELVARIN_UI_PACKED_FILES ${packed}.br ${packed}.gz)
endforeach()
kelvarin_embed(kelvarin_core embedded_ui_packed_files ${KELVARIN_UI_PACKED_DIR} ${KELVARIN_UI_PACKED_FILES})

# GTK and WebKit reach only the window module, kelvarin-window.so, which the program loads from
# its own folder when it opens the window; the core, the command line and the tests stay free of
# them.
# It links nothing of the core, so it carries its own copy of the logger (the level comes from the
# same environment variable, the lines go to the same standard error).
kelvarin_module(kelvarin_window "kelvarin-window" ${CMAKE_SOURCE_DIR}/src/main/window.cpp)
target_sources(kelvarin_window PRIVATE ${CMAKE_SOURCE_DIR}/src/support/log.cpp)
target_link_libraries(kelvarin_window PRIVATE PkgConfig::KELVARIN_WEBKIT fmt::fmt)
cmake_language(DEFER CALL add_dependencies kelvarin kelvarin_window)

# The least WebKitGTK window with the same settings, for the window benchmark's floor.
add_executable(webkit_floor ${CMAKE_SOURCE_DIR}/bench/webkit_floor.cpp)
target_include_directories(webkit_floor PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(webkit_floor PRIVATE PkgConfig::KELVARIN_WEBKIT)

# ---- UI and browser tests ------------------------------------------------------------------
if(KELVARIN_UI_BUILDABLE AND KELVARIN_NODE)
  enable_testing()
  add_test(NAME ui_unit COMMAND ${KELVARIN_NPM} exec --no -- vitest run WORKING_DIRECTORY ${KELVARIN_UI_DIR})
  add_test(NAME ui_typecheck COMMAND ${KELVARIN_NPM} exec --no -- tsc --noEmit WORKING_DIRECTORY ${KELVARIN_UI_DIR})
  file(GLOB KELVARIN_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/e2e/*.test.mjs)
  foreach(test_file ${KELVARIN_E2E_TESTS})
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME e2e_${test_name} COMMAND ${KELVARIN_NODE} --test --test-reporter=spec ${test_file}
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(e2e_${test_name} PROPERTIES
      TIMEOUT 300
      LABELS screen
      ENVIRONMENT "KELVARIN_PATH=$<TARGET_FILE:kelvarin>;FAKE_MODEL_SERVER_PATH=$<TARGET_FILE:fake_model_server>")
  endforeach()
endif()
