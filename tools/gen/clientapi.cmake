# The stack's client service calls, a synchronous and a Begin call per
# service of the type table; they build on the message types.
set(CLIENTAPI_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_clientapi.py)
set(CLIENTAPI_INPUTS ${CLIENTAPI_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py
    ${CMAKE_CURRENT_SOURCE_DIR}/typetable.py ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/enums.tsv
    ${KELVO_GEN_DATA}/families.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CLIENTAPI_GENERATOR})

execute_process(
  COMMAND ${Python3_EXECUTABLE} ${CLIENTAPI_GENERATOR} --list-outputs
  OUTPUT_VARIABLE clientapi_files
  RESULT_VARIABLE clientapi_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT clientapi_result EQUAL 0)
  message(FATAL_ERROR "gen_clientapi.py does not name its outputs")
endif()
string(REPLACE "\n" ";" clientapi_files "${clientapi_files}")
list(TRANSFORM clientapi_files PREPEND ${KELVO_GEN_DIR}/stack/)

add_custom_command(
  OUTPUT ${clientapi_files}
  COMMAND ${Python3_EXECUTABLE} ${CLIENTAPI_GENERATOR} --data ${KELVO_GEN_DATA} --out ${KELVO_GEN_DIR}/stack
  DEPENDS ${CLIENTAPI_INPUTS}
  COMMENT "Generating the stack's client service calls")

set(clientapi_headers ${clientapi_files})
list(FILTER clientapi_headers INCLUDE REGEX "\\.h$")
set(clientapi_sources ${clientapi_files})
list(FILTER clientapi_sources INCLUDE REGEX "\\.c$")
list(APPEND KELVO_STACK_GENERATED_HEADERS ${clientapi_headers})
list(APPEND KELVO_STACK_GENERATED_SOURCES ${clientapi_sources})
