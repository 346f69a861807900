# The stack's message types: records, their five operations, descriptors,
# enumeration descriptors and the known-type list, generated from the type
# table in data/. The generator names its files; CMake asks it again when
# the generator or the family table changes.
kelvo_add_generated_sources(STACK
  GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py
  ARGS --data ${KELVO_GEN_DATA} --out ${KELVO_GEN_DIR}/stack
  INPUTS ${KELVO_TYPE_TABLE_INPUTS}
  COMMENT "Generating the stack's message types")
