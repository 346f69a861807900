# The client trace's service tables: the filter dialog's service sets and
# check boxes, the service names by request type id, the recorded services.
kelvo_add_generated_sources(APP
  GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_clienttrace.py
  ARGS --data ${KELVO_GEN_DATA} --out-dir ${KELVO_GEN_DIR}/app
  INPUTS ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py ${KELVO_TYPE_TABLE_INPUTS}
         ${KELVO_GEN_DATA}/clienttrace-servicesets.tsv ${KELVO_GEN_DATA}/clienttrace-services.tsv
  COMMENT "Generating the client trace's service tables")
