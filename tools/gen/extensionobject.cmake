# The structure types an ExtensionObject carries decoded: X-macro rows that
# the ExtensionObject's slots and body table expand, and the includes of the
# structure wrappers that are their bodies.
set(UA_EXTENSIONOBJECT_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_extensionobject.py)
set(UA_EXTENSIONOBJECT_INPUTS ${UA_EXTENSIONOBJECT_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/typetable.py
    ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py
    ${KELVO_GEN_DATA}/extensionobject-bodies.tsv ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/enums.tsv
    ${KELVO_GEN_DATA}/families.tsv)
set(UA_EXTENSIONOBJECT_OUT ${KELVO_GEN_DIR}/app/uaextensionobjectrows.h
    ${KELVO_GEN_DIR}/app/uaextensionobjectbodyclasses.h)
add_custom_command(
  OUTPUT ${UA_EXTENSIONOBJECT_OUT}
  COMMAND ${Python3_EXECUTABLE} ${UA_EXTENSIONOBJECT_GENERATOR} --table ${KELVO_GEN_DATA}/extensionobject-bodies.tsv
          --out-dir ${KELVO_GEN_DIR}/app
  DEPENDS ${UA_EXTENSIONOBJECT_INPUTS}
  COMMENT "Generating the ExtensionObject body types")
list(APPEND KELVO_APP_GENERATED_SOURCES ${UA_EXTENSIONOBJECT_OUT})
