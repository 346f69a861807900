# The service family of the script client classes: the table and slots of
# the services a session waits for, and the unpacking of the synchronous
# session and discovery calls (tools/gen/gen_sessionservices.py).
set(UA_SESSIONSERVICES_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_sessionservices.py)
set(UA_SESSIONSERVICES_INPUTS ${UA_SESSIONSERVICES_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/gen_clientapi.py
    ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py
    ${CMAKE_CURRENT_SOURCE_DIR}/typetable.py ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/enums.tsv
    ${KELVO_GEN_DATA}/families.tsv ${KELVO_GEN_DATA}/session-services.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${UA_SESSIONSERVICES_INPUTS})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${UA_SESSIONSERVICES_GENERATOR} --data ${KELVO_GEN_DATA}
          --out-dir ${KELVO_GEN_DIR}/app --list-outputs
  OUTPUT_VARIABLE UA_SESSIONSERVICES_OUT
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
add_custom_command(
  OUTPUT ${UA_SESSIONSERVICES_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVO_GEN_DIR}/app
  COMMAND ${Python3_EXECUTABLE} ${UA_SESSIONSERVICES_GENERATOR} --data ${KELVO_GEN_DATA} --out-dir ${KELVO_GEN_DIR}/app
  DEPENDS ${UA_SESSIONSERVICES_INPUTS}
  COMMENT "Generating the session services")
list(APPEND KELVO_APP_GENERATED_SOURCES ${UA_SESSIONSERVICES_OUT})
