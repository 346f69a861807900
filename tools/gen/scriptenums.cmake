# The script enumeration holders (one moc-visible header each), their text
# functions and the list of them that the script constants publish.
kelvo_add_generated_sources(APP
  GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptenums.py
  ARGS --table ${KELVO_GEN_DATA}/script-enums.tsv
       --own ${KELVO_GEN_DATA}/script-enums-own.tsv
       --status-codes ${KELVO_GEN_DATA}/status-codes.csv
       --stack-status-codes ${KELVO_GEN_DATA}/stack-status-codes.csv
       --out-dir ${KELVO_GEN_DIR}/app
  INPUTS ${CMAKE_CURRENT_SOURCE_DIR}/gen_statuscodes.py ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py
         ${KELVO_GEN_DATA}/script-enums.tsv ${KELVO_GEN_DATA}/script-enums-own.tsv
         ${KELVO_GEN_DATA}/status-codes.csv ${KELVO_GEN_DATA}/stack-status-codes.csv
  COMMENT "Generating the script enumeration holders")
