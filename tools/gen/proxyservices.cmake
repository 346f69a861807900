# The service list of the client-test proxy server
# (tools/gen/gen_proxyservices.py): one X-macro row per forwarded service
# and the includes of its wrappers.
set(UA_PROXYSERVICES_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_proxyservices.py)
set(UA_PROXYSERVICES_INPUTS ${UA_PROXYSERVICES_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/gen_clientapi.py
    ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py ${CMAKE_CURRENT_SOURCE_DIR}/typetable.py
    ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/enums.tsv ${KELVO_GEN_DATA}/families.tsv)
set(UA_PROXYSERVICES_OUT ${KELVO_GEN_DIR}/app/uaproxyservices.h)
add_custom_command(
  OUTPUT ${UA_PROXYSERVICES_OUT}
  COMMAND ${Python3_EXECUTABLE} ${UA_PROXYSERVICES_GENERATOR} --data ${KELVO_GEN_DATA} --out-dir ${KELVO_GEN_DIR}/app
  DEPENDS ${UA_PROXYSERVICES_INPUTS}
  COMMENT "Generating the proxy server's service list")
list(APPEND KELVO_APP_GENERATED_SOURCES ${UA_PROXYSERVICES_OUT})
