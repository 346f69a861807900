# Installed projects: kelvo_add_project(<target> SOURCE <dir> DESTINATION <dir> NAME <name>)
# copies a project folder at build time and generates its settings file
# (<name>.zel.xml, from the folder's settings.tsv) and its libmodel.xml (from
# its library folder). Used for the default projects beside the program and
# for the fixture projects of tests.
function(kelvo_add_project target)
  cmake_parse_arguments(ARG "" "SOURCE;DESTINATION;NAME" "" ${ARGN})
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gen_project.py)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${ARG_SOURCE}/*)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${generator} --source ${ARG_SOURCE} --dest ${ARG_DESTINATION}
            --name ${ARG_NAME} --stamp ${stamp}
    DEPENDS ${generator} ${inputs}
    COMMENT "Installing project ${ARG_NAME} into ${ARG_DESTINATION}")
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
