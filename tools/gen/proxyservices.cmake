# The service list of the client-test proxy server
# (tools/gen/gen_proxyservices.py): one X-macro row per forwarded service
# and the includes of its wrappers.
kelvo_add_generated_sources(APP
  GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_proxyservices.py
  ARGS --data ${KELVO_GEN_DATA} --out-dir ${KELVO_GEN_DIR}/app
  INPUTS ${CMAKE_CURRENT_SOURCE_DIR}/gen_clientapi.py ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py
         ${KELVO_TYPE_TABLE_INPUTS}
  COMMENT "Generating the proxy server's service list")
