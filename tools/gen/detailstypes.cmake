# The details tree's type map: one row per wrapper pointer type, spread over
# the given number of generated sources (tools/gen/gen_detailstypes.py) that
# instantiate the creation templates of app/details/qvodetailscreators.h.
kelvo_add_generated_sources(APP
  GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_detailstypes.py
  ARGS --data ${KELVO_GEN_DATA} --out-dir ${KELVO_GEN_DIR}/app --parts 3
  INPUTS ${CMAKE_CURRENT_SOURCE_DIR}/gen_structwrappers.py
         ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py
         ${KELVO_GEN_DATA}/details-kinds.tsv ${KELVO_GEN_DATA}/extensionobject-bodies.tsv
         ${KELVO_TYPE_TABLE_INPUTS}
         ${KELVO_GEN_DATA}/script-names.tsv ${KELVO_GEN_DATA}/script-enums.tsv
         ${KELVO_GEN_DATA}/script-arrays.tsv ${KELVO_GEN_DATA}/struct-deviations.tsv
  COMMENT "Generating the details tree's type map")
