# Migration texts: rendered from migrations/ (and the seed files they include) into the build
# tree, then embedded byte for byte.
file(GLOB KELVARIN_MIGRATION_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/migrations/*.sql)
file(GLOB_RECURSE KELVARIN_SEED_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/seed/*)
set(KELVARIN_MIGRATION_OUT ${CMAKE_BINARY_DIR}/generated/migrations)
set(KELVARIN_MIGRATION_OUTPUTS "")
foreach(src ${KELVARIN_MIGRATION_SOURCES})
  get_filename_component(name ${src} NAME)
  list(APPEND KELVARIN_MIGRATION_OUTPUTS ${KELVARIN_MIGRATION_OUT}/${name} ${KELVARIN_MIGRATION_OUT}/${name}.sha384)
endforeach()
add_custom_command(
  OUTPUT ${KELVARIN_MIGRATION_OUTPUTS}
  COMMAND ${KELVARIN_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/gen_migrations.py
          ${CMAKE_SOURCE_DIR}/migrations ${KELVARIN_MIGRATION_OUT}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_migrations.py ${KELVARIN_MIGRATION_SOURCES} ${KELVARIN_SEED_SOURCES}
  COMMENT "Rendering migrations"
  VERBATIM)
kelvarin_embed(kelvarin_core embedded_migration_files ${KELVARIN_MIGRATION_OUT} ${KELVARIN_MIGRATION_OUTPUTS})
