# The structure wrappers: payload and handle of every structure type scripts
# see, the arrays of structures, and one source per family of types holding
# the field tables and the family's moc output (tools/gen/gen_structwrappers.py).
set(UA_STRUCTS_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_structwrappers.py)
set(UA_STRUCTS_EXTRAS ${PROJECT_SOURCE_DIR}/script/structures)
set(UA_STRUCTS_ARGS --data ${KELVO_GEN_DATA} --extras ${UA_STRUCTS_EXTRAS} --out-dir ${KELVO_GEN_DIR}/app)
set(UA_STRUCTS_INPUTS ${UA_STRUCTS_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py
    ${CMAKE_CURRENT_SOURCE_DIR}/typetable.py ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/enums.tsv
    ${KELVO_GEN_DATA}/families.tsv ${KELVO_GEN_DATA}/script-names.tsv ${KELVO_GEN_DATA}/script-enums.tsv
    ${KELVO_GEN_DATA}/script-arrays.tsv ${KELVO_GEN_DATA}/struct-deviations.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${UA_STRUCTS_INPUTS})

foreach(list outputs extras)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${UA_STRUCTS_GENERATOR} ${UA_STRUCTS_ARGS} --list-${list}
    OUTPUT_VARIABLE UA_STRUCTS_${list}
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${UA_STRUCTS_extras})

add_custom_command(
  OUTPUT ${UA_STRUCTS_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVO_GEN_DIR}/app
  COMMAND ${Python3_EXECUTABLE} ${UA_STRUCTS_GENERATOR} ${UA_STRUCTS_ARGS}
  DEPENDS ${UA_STRUCTS_INPUTS} ${UA_STRUCTS_extras}
  COMMENT "Generating the structure wrappers")
list(APPEND KELVO_APP_GENERATED_SOURCES ${UA_STRUCTS_outputs})
