# The locale documents are linked into the catalogue's object file with .incbin; rebuild it when
# one of them changes.
file(GLOB QUILLET_LOCALE_DOCUMENTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/locales/*.json)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/i18n/catalog.cpp APPEND PROPERTY OBJECT_DEPENDS
  ${QUILLET_LOCALE_DOCUMENTS})
