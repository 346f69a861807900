# The stack's server services: Invoke function types, default Invoke
# functions, BeginInvoke stubs, service records and their list, generated
# from the type table's request and response pairs.
kelvo_add_generated_sources(STACK
  GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_serverapi.py
  ARGS --data ${KELVO_GEN_DATA} --out ${KELVO_GEN_DIR}/stack
  INPUTS ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py ${KELVO_TYPE_TABLE_INPUTS}
  COMMENT "Generating the stack's server services")
