# The stack's client service calls, a synchronous and a Begin call per
# service of the type table; they build on the message types.
kelvo_add_generated_sources(STACK
  GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_clientapi.py
  ARGS --data ${KELVO_GEN_DATA} --out ${KELVO_GEN_DIR}/stack
  INPUTS ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py ${KELVO_TYPE_TABLE_INPUTS}
  COMMENT "Generating the stack's client service calls")
