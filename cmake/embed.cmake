# kelvarin_embed(<target> <function> <base_dir> <files...>): compiles the files into <target> and
# declares `std::span<const kelvarin::EmbeddedFile> <function>()` returning them sorted by name.
find_program(KELVARIN_PYTHON3 NAMES python3 REQUIRED PATHS /usr/bin NO_DEFAULT_PATH)
function(kelvarin_embed target func base_dir)
  set(out ${CMAKE_BINARY_DIR}/generated/embed_${func}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${KELVARIN_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/embed_files.py ${out} ${func} ${base_dir} ${ARGN}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/embed_files.py ${ARGN}
    COMMENT "Embedding ${func}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # .incbin does not tell make about the files it reads.
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${ARGN}")
endfunction()
