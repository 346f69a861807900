# The service family of the script client classes: the table and slots of
# the services a session waits for, and the unpacking of the synchronous
# session and discovery calls (tools/gen/gen_sessionservices.py).
kelvo_add_generated_sources(APP
  GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_sessionservices.py
  ARGS --data ${KELVO_GEN_DATA} --out-dir ${KELVO_GEN_DIR}/app
  INPUTS ${CMAKE_CURRENT_SOURCE_DIR}/gen_clientapi.py ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py
         ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py ${KELVO_TYPE_TABLE_INPUTS}
         ${KELVO_GEN_DATA}/session-services.tsv
  COMMENT "Generating the session services")
