# Compiled-in resources: the front end (built with Vite, each file brotli-compressed), the
# application manifest and the app icon set, embedded with .incbin.

set(QUILLET_GEN ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QUILLET_GEN})

add_executable(quillet_pack ${CMAKE_SOURCE_DIR}/cmake/pack_assets.cpp)
target_link_libraries(quillet_pack PRIVATE PkgConfig::QDEPS)

file(GLOB_RECURSE QUILLET_UI_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/* ${CMAKE_SOURCE_DIR}/ui/public/*)
list(FILTER QUILLET_UI_INPUTS EXCLUDE REGEX "/__tests__/")
list(APPEND QUILLET_UI_INPUTS
  ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/package.json
  ${CMAKE_SOURCE_DIR}/ui/package-lock.json ${CMAKE_SOURCE_DIR}/ui/vite.config.ts)
file(GLOB QUILLET_UI_CONFIGS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.json ${CMAKE_SOURCE_DIR}/ui/*.ts
  ${CMAKE_SOURCE_DIR}/locales/*.json)
list(APPEND QUILLET_UI_INPUTS ${QUILLET_UI_CONFIGS})
# Rewritten only when the set of inputs changes, so a removed source rebuilds the bundle too.
string(REPLACE ";" "\n" QUILLET_UI_INPUT_LIST "${QUILLET_UI_INPUTS}")
file(CONFIGURE OUTPUT ${QUILLET_GEN}/ui-inputs.txt CONTENT "${QUILLET_UI_INPUT_LIST}\n" @ONLY)

add_custom_command(
  OUTPUT ${QUILLET_GEN}/ui-dist.stamp ${CMAKE_SOURCE_DIR}/ui/dist/index.html
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/build-ui.sh ${CMAKE_SOURCE_DIR}/ui ${QUILLET_GEN}/ui-dist.stamp
  DEPENDS ${QUILLET_UI_INPUTS} ${QUILLET_GEN}/ui-inputs.txt ${CMAKE_SOURCE_DIR}/cmake/build-ui.sh
  COMMENT "Building the front end (vite)"
  USES_TERMINAL VERBATIM)

add_custom_command(
  OUTPUT ${QUILLET_GEN}/assets.bin ${QUILLET_GEN}/builtin_assets.cpp
  COMMAND quillet_pack ${CMAKE_SOURCE_DIR}/ui/dist ${QUILLET_GEN}/assets.bin
          ${QUILLET_GEN}/builtin_assets.cpp
  DEPENDS quillet_pack ${QUILLET_GEN}/ui-dist.stamp
  COMMENT "Compressing the front-end catalogue"
  VERBATIM)

# The app icon set, rendered by scripts/render-nello: one symbol pair per file.
set(QUILLET_ICON_SIZES 16 22 24 32 48 64 128 256)
set(QUILLET_ICON_FILES)
set(QUILLET_ICON_ASM "")
foreach(icon IN LISTS QUILLET_ICON_SIZES ITEMS svg)
  if(icon STREQUAL "svg")
    set(file ${CMAKE_SOURCE_DIR}/config/icons/quillet.svg)
  else()
    set(file ${CMAKE_SOURCE_DIR}/config/icons/quillet-${icon}.png)
  endif()
  list(APPEND QUILLET_ICON_FILES ${file})
  string(APPEND QUILLET_ICON_ASM "\
  .global quillet_icon_${icon}\n\
  .global quillet_icon_${icon}_end\n\
  .balign 16\n\
quillet_icon_${icon}:\n\
  .incbin \"${file}\"\n\
quillet_icon_${icon}_end:\n\
  .byte 0\n")
endforeach()

set(QUILLET_RESOURCES_S ${QUILLET_GEN}/resources.S)
file(WRITE ${QUILLET_RESOURCES_S}.in "\
  .section .rodata\n\
  .global quillet_assets_blob\n\
  .balign 16\n\
quillet_assets_blob:\n\
  .incbin \"${QUILLET_GEN}/assets.bin\"\n\
  .byte 0\n\
  .global quillet_manifest_json\n\
  .global quillet_manifest_json_end\n\
  .balign 16\n\
quillet_manifest_json:\n\
  .incbin \"${CMAKE_SOURCE_DIR}/config/manifest.json\"\n\
quillet_manifest_json_end:\n\
  .byte 0\n\
${QUILLET_ICON_ASM}\
  .section .note.GNU-stack,\"\",@progbits\n")
configure_file(${QUILLET_RESOURCES_S}.in ${QUILLET_RESOURCES_S} COPYONLY)

enable_language(ASM)
set(QUILLET_RESOURCE_INPUTS ${QUILLET_GEN}/assets.bin ${CMAKE_SOURCE_DIR}/config/manifest.json ${QUILLET_ICON_FILES})
set_source_files_properties(${QUILLET_RESOURCES_S} PROPERTIES
  LANGUAGE ASM
  OBJECT_DEPENDS "${QUILLET_RESOURCE_INPUTS}")
target_sources(quillet_lib PRIVATE ${QUILLET_RESOURCES_S} ${QUILLET_GEN}/builtin_assets.cpp)
