# The stack's server services: Invoke function types, default Invoke
# functions, BeginInvoke stubs, service records and their list, generated
# from the type table's request and response pairs.
set(SERVERAPI_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_serverapi.py)
set(SERVERAPI_INPUTS ${SERVERAPI_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py
    ${CMAKE_CURRENT_SOURCE_DIR}/typetable.py ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/enums.tsv
    ${KELVO_GEN_DATA}/families.tsv)
set(SERVERAPI_FILES ${KELVO_GEN_DIR}/stack/opcua_serverapi.h ${KELVO_GEN_DIR}/stack/opcua_serverapi.c)

add_custom_command(
  OUTPUT ${SERVERAPI_FILES}
  COMMAND ${Python3_EXECUTABLE} ${SERVERAPI_GENERATOR} --data ${KELVO_GEN_DATA} --out ${KELVO_GEN_DIR}/stack
  DEPENDS ${SERVERAPI_INPUTS}
  COMMENT "Generating the stack's server services")

list(APPEND KELVO_STACK_GENERATED_HEADERS ${KELVO_GEN_DIR}/stack/opcua_serverapi.h)
list(APPEND KELVO_STACK_GENERATED_SOURCES ${KELVO_GEN_DIR}/stack/opcua_serverapi.c)
