# The seeded tool scripts and the migration generator are tested with Debian's own Python, which
# has the Debian modules (gi, requests, bs4) that a separately installed python3 may lack.
set(KELVARIN_SEED_PYTHON /usr/bin/python3)
set(KELVARIN_SEED_TESTS
  test_gen_migrations
  test_web_scripts
  test_screen_scripts
  test_desktop_scripts)
foreach(module ${KELVARIN_SEED_TESTS})
  add_test(NAME seed.${module}
           COMMAND ${KELVARIN_SEED_PYTHON} -m unittest -v ${module}
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/seed)
  set_tests_properties(seed.${module} PROPERTIES TIMEOUT 300)
endforeach()
# Against a real X server with a window manager and the accessibility bus.
add_test(NAME seed.test_real_desktop
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/with_desktop.sh ${KELVARIN_SEED_PYTHON} -m unittest -v test_real_desktop
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/seed)
set_tests_properties(seed.test_real_desktop PROPERTIES TIMEOUT 300 LABELS screen)
