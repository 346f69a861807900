# The details tree's type map: one row per wrapper pointer type, spread over
# UA_DETAILS_PARTS generated sources (tools/gen/gen_detailstypes.py) that
# instantiate the creation templates of app/details/qvodetailscreators.h.
set(UA_DETAILS_PARTS 3)
set(UA_DETAILS_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_detailstypes.py)
set(UA_DETAILS_INPUTS ${UA_DETAILS_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/gen_structwrappers.py
    ${CMAKE_CURRENT_SOURCE_DIR}/gen_scriptarrays.py ${CMAKE_CURRENT_SOURCE_DIR}/typetable.py
    ${KELVO_GEN_DATA}/details-kinds.tsv ${KELVO_GEN_DATA}/extensionobject-bodies.tsv
    ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/enums.tsv ${KELVO_GEN_DATA}/families.tsv
    ${KELVO_GEN_DATA}/script-names.tsv ${KELVO_GEN_DATA}/script-enums.tsv
    ${KELVO_GEN_DATA}/script-arrays.tsv ${KELVO_GEN_DATA}/struct-deviations.tsv)
set(UA_DETAILS_OUT ${KELVO_GEN_DIR}/app/qvodetailsrows.h)
foreach(part RANGE 1 ${UA_DETAILS_PARTS})
  list(APPEND UA_DETAILS_OUT ${KELVO_GEN_DIR}/app/qvodetailsrows_${part}.cpp)
endforeach()
add_custom_command(
  OUTPUT ${UA_DETAILS_OUT}
  COMMAND ${Python3_EXECUTABLE} ${UA_DETAILS_GENERATOR} --data ${KELVO_GEN_DATA} --out-dir ${KELVO_GEN_DIR}/app
          --parts ${UA_DETAILS_PARTS}
  DEPENDS ${UA_DETAILS_INPUTS}
  COMMENT "Generating the details tree's type map")
list(APPEND KELVO_APP_GENERATED_SOURCES ${UA_DETAILS_OUT})
