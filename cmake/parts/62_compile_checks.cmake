# What the build's own flags refuse to compile.
add_test(NAME result_use_check
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/compile/result_use_test.sh ${CMAKE_CXX_COMPILER} ${CMAKE_SOURCE_DIR}/src
                 $<TARGET_PROPERTY:kelvarin_core,COMPILE_OPTIONS>
         COMMAND_EXPAND_LISTS)
