# The stack's message types: records, their five operations, descriptors,
# enumeration descriptors and the known-type list, generated from the type
# table in data/. The generator names its files; CMake asks it again when
# the generator or the family table changes.
set(TYPES_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/gen_types.py)
set(TYPES_INPUTS ${TYPES_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/typetable.py
    ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/enums.tsv ${KELVO_GEN_DATA}/families.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TYPES_INPUTS})

execute_process(
  COMMAND ${Python3_EXECUTABLE} ${TYPES_GENERATOR} --data ${KELVO_GEN_DATA} --list-outputs
  OUTPUT_VARIABLE types_files
  ERROR_VARIABLE types_error
  RESULT_VARIABLE types_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT types_result EQUAL 0)
  message(FATAL_ERROR "The type table does not hold together:\n${types_error}")
endif()
string(REPLACE "\n" ";" types_files "${types_files}")
list(TRANSFORM types_files PREPEND ${KELVO_GEN_DIR}/stack/)

add_custom_command(
  OUTPUT ${types_files}
  COMMAND ${Python3_EXECUTABLE} ${TYPES_GENERATOR} --data ${KELVO_GEN_DATA} --out ${KELVO_GEN_DIR}/stack
  DEPENDS ${TYPES_INPUTS}
  COMMENT "Generating the stack's message types")

set(types_headers ${types_files})
list(FILTER types_headers INCLUDE REGEX "\\.h$")
set(types_sources ${types_files})
list(FILTER types_sources INCLUDE REGEX "\\.c$")
list(APPEND KELVO_STACK_GENERATED_HEADERS ${types_headers})
list(APPEND KELVO_STACK_GENERATED_SOURCES ${types_sources})
