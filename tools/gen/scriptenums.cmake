# The script enumeration holders (one moc-visible header each), their text
# functions and the list of them that the script constants publish.
set(UA_ENUMS_TABLE ${KELVO_GEN_DATA}/script-enums.tsv)
set(UA_ENUMS_OWN_TABLE ${KELVO_GEN_DATA}/script-enums-own.tsv)
set(UA_ENUMS_ARGS
  --table ${UA_ENUMS_TABLE}
  --own ${UA_ENUMS_OWN_TABLE}
  --status-codes ${KELVO_GEN_DATA}/status-codes.csv
  --stack-status-codes ${KELVO_GEN_DATA}/stack-status-codes.csv
  --out-dir ${KELVO_GEN_DIR}/app)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${UA_ENUMS_TABLE} ${UA_ENUMS_OWN_TABLE})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptenums.py ${UA_ENUMS_ARGS} --list-outputs
  OUTPUT_VARIABLE UA_ENUMS_OUT
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
add_custom_command(
  OUTPUT ${UA_ENUMS_OUT}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptenums.py ${UA_ENUMS_ARGS}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptenums.py ${CMAKE_CURRENT_SOURCE_DIR}/gen_statuscodes.py
          ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py
          ${UA_ENUMS_TABLE} ${UA_ENUMS_OWN_TABLE} ${KELVO_GEN_DATA}/status-codes.csv ${KELVO_GEN_DATA}/stack-status-codes.csv
  COMMENT "Generating the script enumeration holders")
list(APPEND KELVO_APP_GENERATED_SOURCES ${UA_ENUMS_OUT})
