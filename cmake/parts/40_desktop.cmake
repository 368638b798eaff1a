# The desktop helper `kelvarin-desktop`: X11, XTest, AT-SPI, GIO and libpng stay out of the core
# library and the program; the engine runs the helper as a child process.
pkg_check_modules(KELVARIN_DESKTOP_DEPS REQUIRED IMPORTED_TARGET x11 xext atspi-2 dbus-1 glib-2.0 gobject-2.0)
# Only launching, screenshots and input use these: the helper loads them in those commands
# (lazy_library.h), so every other command starts without loading them. Their headers are used
# here; the tests link them.
pkg_check_modules(KELVARIN_DESKTOP_LAZY_DEPS REQUIRED IMPORTED_TARGET xtst gio-2.0 gio-unix-2.0 libpng)

get_target_property(KELVARIN_CORE_SOURCES_NOW kelvarin_core SOURCES)
set(KELVARIN_DESKTOP_BACKEND_SOURCES ${KELVARIN_CORE_SOURCES_NOW})
list(FILTER KELVARIN_CORE_SOURCES_NOW EXCLUDE REGEX ".*/src/platform/desktop/.*")
list(FILTER KELVARIN_DESKTOP_BACKEND_SOURCES INCLUDE REGEX ".*/src/platform/desktop/.*")
set_property(TARGET kelvarin_core PROPERTY SOURCES ${KELVARIN_CORE_SOURCES_NOW})

add_library(kelvarin_desktop_backend STATIC ${KELVARIN_DESKTOP_BACKEND_SOURCES})
target_link_libraries(kelvarin_desktop_backend PUBLIC kelvarin_core PkgConfig::KELVARIN_DESKTOP_DEPS)
target_include_directories(kelvarin_desktop_backend SYSTEM PUBLIC ${KELVARIN_DESKTOP_LAZY_DEPS_INCLUDE_DIRS})

add_executable(kelvarin-desktop ${CMAKE_SOURCE_DIR}/src/platform/desktop/desktop_main.cpp)
target_link_libraries(kelvarin-desktop PRIVATE kelvarin_desktop_backend)

# Tests run the helper by its built path, and look at the desktop through X and AT-SPI themselves.
# The test and benchmark targets are defined after the parts, hence the deferred call.
function(kelvarin_desktop_test_wiring)
  target_compile_definitions(kelvarin_tests PRIVATE KELVARIN_DESKTOP_HELPER_PATH="$<TARGET_FILE:kelvarin-desktop>")
  target_link_libraries(kelvarin_tests PRIVATE PkgConfig::KELVARIN_DESKTOP_DEPS PkgConfig::KELVARIN_DESKTOP_LAZY_DEPS)
  add_dependencies(kelvarin_tests kelvarin-desktop)
  target_compile_definitions(kelvarin_bench PRIVATE KELVARIN_DESKTOP_HELPER_PATH="$<TARGET_FILE:kelvarin-desktop>")
  add_dependencies(kelvarin_bench kelvarin-desktop)
endfunction()
cmake_language(DEFER CALL kelvarin_desktop_test_wiring)

# The private desktop that the test command runs in (scripts/with_desktop.sh), tested on its own.
add_test(NAME desktop_fixture COMMAND bash ${CMAKE_SOURCE_DIR}/tests/desktop_fixture/with_desktop_test.sh)
set_tests_properties(desktop_fixture PROPERTIES TIMEOUT 180)
