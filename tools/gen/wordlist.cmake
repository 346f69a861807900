# The script editor's completion word list, from the tables that define the
# script interface. A resource file generated here puts it into the program
# as ":/scriptengine/wordlist.txt".
set(WORDLIST_OUT ${KELVO_GEN_DIR}/app/wordlist.txt)
set(WORDLIST_QRC ${KELVO_GEN_DIR}/app/scriptengine.qrc)
set(WORDLIST_INPUTS
  ${KELVO_GEN_DATA}/types.tsv ${KELVO_GEN_DATA}/script-names.tsv ${KELVO_GEN_DATA}/script-enums.tsv
  ${KELVO_GEN_DATA}/status-codes.csv ${KELVO_GEN_DATA}/stack-status-codes.csv
  ${KELVO_GEN_DATA}/identifier-values.csv)
add_custom_command(
  OUTPUT ${WORDLIST_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVO_GEN_DIR}/app
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_wordlist.py
          --types ${KELVO_GEN_DATA}/types.tsv
          --names ${KELVO_GEN_DATA}/script-names.tsv
          --enums ${KELVO_GEN_DATA}/script-enums.tsv
          --status-codes ${KELVO_GEN_DATA}/status-codes.csv
          --stack-status-codes ${KELVO_GEN_DATA}/stack-status-codes.csv
          --identifiers ${KELVO_GEN_DATA}/identifier-values.csv
          --output ${WORDLIST_OUT}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gen_wordlist.py ${WORDLIST_INPUTS}
  COMMENT "Generating the script editor's word list")
file(CONFIGURE OUTPUT ${WORDLIST_QRC} CONTENT
"<RCC>
  <qresource prefix=\"/scriptengine\">
    <file alias=\"wordlist.txt\">${WORDLIST_OUT}</file>
  </qresource>
</RCC>
")
list(APPEND KELVO_APP_GENERATED_SOURCES ${WORDLIST_OUT} ${WORDLIST_QRC})
