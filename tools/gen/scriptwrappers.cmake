# Script wrappers: the thin Q_OBJECT classes that moc must see are generated
# here; the shared logic lives in the C++ templates under script/.

# The script arrays of built-in values, numbers and strings.
set(UA_ARRAYS_TABLE ${KELVO_GEN_DATA}/script-arrays.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${UA_ARRAYS_TABLE})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py
          --table ${UA_ARRAYS_TABLE} --out-dir ${KELVO_GEN_DIR}/app --list-outputs
  OUTPUT_VARIABLE UA_ARRAYS_OUT
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
add_custom_command(
  OUTPUT ${UA_ARRAYS_OUT}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py
          --table ${UA_ARRAYS_TABLE} --out-dir ${KELVO_GEN_DIR}/app
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py ${UA_ARRAYS_TABLE}
  COMMENT "Generating the script arrays")
list(APPEND KELVO_APP_GENERATED_SOURCES ${UA_ARRAYS_OUT})
