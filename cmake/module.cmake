# kelvarin_module(<target> <file name> <source>): a shared module that the program loads from its
# own folder with dlopen. Only its entry points are visible, and it leaves no symbol undefined:
# it cannot reach into the program that loads it.
function(kelvarin_module target file_name source)
  add_library(${target} MODULE ${source})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${file_name}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_options(${target} PRIVATE "LINKER:--no-undefined")
endfunction()
