# The standard's numeric NodeIds by name, as the script object "Identifier"
# publishes them.
set(UA_IDENTIFIERS_OUT ${KELVO_GEN_DIR}/app/uaidentifiers.cpp)
add_custom_command(
  OUTPUT ${UA_IDENTIFIERS_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVO_GEN_DIR}/app
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_identifiers.py
          --table ${KELVO_GEN_DATA}/identifier-values.csv --output ${UA_IDENTIFIERS_OUT}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gen_identifiers.py ${KELVO_GEN_DATA}/identifier-values.csv
  COMMENT "Generating the identifier table")
list(APPEND KELVO_APP_GENERATED_SOURCES ${UA_IDENTIFIERS_OUT})
