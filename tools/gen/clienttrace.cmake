# The client trace's service tables: the filter dialog's service sets and
# check boxes, the service names by request type id, the recorded services.
set(CT_SERVICES_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_clienttrace.py)
set(CT_SERVICES_ARGS --data ${KELVO_GEN_DATA} --out-dir ${KELVO_GEN_DIR}/app)
set(CT_SERVICES_INPUTS ${CT_SERVICES_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/typetable.py
    ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/enums.tsv
    ${KELVO_GEN_DATA}/families.tsv ${KELVO_GEN_DATA}/clienttrace-servicesets.tsv
    ${KELVO_GEN_DATA}/clienttrace-services.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CT_SERVICES_INPUTS})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${CT_SERVICES_GENERATOR} ${CT_SERVICES_ARGS} --list-outputs
  OUTPUT_VARIABLE CT_SERVICES_OUT
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
add_custom_command(
  OUTPUT ${CT_SERVICES_OUT}
  COMMAND ${Python3_EXECUTABLE} ${CT_SERVICES_GENERATOR} ${CT_SERVICES_ARGS}
  DEPENDS ${CT_SERVICES_INPUTS}
  COMMENT "Generating the client trace's service tables")
list(APPEND KELVO_APP_GENERATED_SOURCES ${CT_SERVICES_OUT})
