# The reaper `kelvarin-reaper`: every child the process runner waits for runs under it, so that
# the child's process group ends with the program, kill -9 included (platform/process_runner.cpp).
# Linked statically: its start skips the dynamic loader, paid once more for every child.
# The sanitizer builds leave it out of their instrumentation: their run-time libraries do not link
# statically, and the reaper runs no code of ours worth checking there.
add_executable(kelvarin-reaper ${CMAKE_SOURCE_DIR}/src/platform/reaper_main.cpp)
target_compile_options(kelvarin-reaper PRIVATE -fno-sanitize=all)
target_link_options(kelvarin-reaper PRIVATE -fno-sanitize=all -static)

# The program and the test programs find it beside themselves.
function(kelvarin_reaper_wiring)
  add_dependencies(kelvarin kelvarin-reaper)
  add_dependencies(kelvarin_tests kelvarin-reaper)
  add_dependencies(kelvarin_bench kelvarin-reaper)
endfunction()
cmake_language(DEFER CALL kelvarin_reaper_wiring)
