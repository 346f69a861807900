# The structure wrappers: payload and handle of every structure type scripts
# see, the arrays of structures, and one source per family of types holding
# the field tables and the family's moc output (tools/gen/gen_structwrappers.py).
# The hand-written declaration files it reads are named by the generator.
kelvo_add_generated_sources(APP
  GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_structwrappers.py
  ARGS --data ${KELVO_GEN_DATA} --extras ${PROJECT_SOURCE_DIR}/script/structures --out-dir ${KELVO_GEN_DIR}/app
  INPUTS ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py
         ${KELVO_TYPE_TABLE_INPUTS}
         ${KELVO_GEN_DATA}/script-names.tsv ${KELVO_GEN_DATA}/script-enums.tsv
         ${KELVO_GEN_DATA}/script-arrays.tsv ${KELVO_GEN_DATA}/struct-deviations.tsv
  LISTS_EXTRAS
  COMMENT "Generating the structure wrappers")
