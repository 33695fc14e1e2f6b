# Compiles migrations/NNNN_description.sql into the program. The texts are embedded byte for
# byte (their SHA-384 checksums are stored in every database they migrated), so the generated
# file holds them as raw string literals; editing a migration re-runs this step.
file(GLOB QUILLET_MIGRATION_FILES ${CMAKE_SOURCE_DIR}/migrations/*.sql)
list(SORT QUILLET_MIGRATION_FILES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/migrations ${QUILLET_MIGRATION_FILES})

set(QUILLET_MIGRATIONS_GENERATED "")
foreach(file ${QUILLET_MIGRATION_FILES})
  get_filename_component(name ${file} NAME_WE)
  string(REGEX MATCH "^([0-9]+)_(.+)$" matched ${name})
  if(NOT matched)
    message(FATAL_ERROR "migration file name must be NNNN_description.sql: ${file}")
  endif()
  math(EXPR version "${CMAKE_MATCH_1}")
  string(REPLACE "_" " " description ${CMAKE_MATCH_2})
  file(READ ${file} sql)
  string(FIND "${sql}" ")quillet_sql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "migration text may not contain the literal's delimiter: ${file}")
  endif()
  string(APPEND QUILLET_MIGRATIONS_GENERATED
    "{${version}, \"${description}\", R\"quillet_sql(${sql})quillet_sql\"},\n")
endforeach()

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/db/migrations.inc
  CONTENT "@QUILLET_MIGRATIONS_GENERATED@" @ONLY)
