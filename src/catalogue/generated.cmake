# The setup.ini scanner and parser are generated at build time by flex and
# bison into ${CMAKE_BINARY_DIR}/generated/catalogue.
find_program(FLEX_EXECUTABLE flex REQUIRED)
find_program(BISON_EXECUTABLE bison REQUIRED)

set(KARTOVA_CATALOGUE_GEN ${CMAKE_BINARY_DIR}/generated/catalogue)
file(MAKE_DIRECTORY ${KARTOVA_CATALOGUE_GEN})

add_custom_command(
  OUTPUT ${KARTOVA_CATALOGUE_GEN}/ini_parse.cc ${KARTOVA_CATALOGUE_GEN}/ini_parse.hh
  COMMAND ${BISON_EXECUTABLE} -Werror --defines=${KARTOVA_CATALOGUE_GEN}/ini_parse.hh
          -o ${KARTOVA_CATALOGUE_GEN}/ini_parse.cc ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/ini_parse.y
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/ini_parse.y
  COMMENT "bison ini_parse.y")

add_custom_command(
  OUTPUT ${KARTOVA_CATALOGUE_GEN}/ini_scan.cc
  COMMAND ${FLEX_EXECUTABLE} -o ${KARTOVA_CATALOGUE_GEN}/ini_scan.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/ini_scan.l
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/ini_scan.l ${KARTOVA_CATALOGUE_GEN}/ini_parse.hh
  COMMENT "flex ini_scan.l")

list(APPEND KARTOVA_GENERATED_SOURCES ${KARTOVA_CATALOGUE_GEN}/ini_scan.cc
     ${KARTOVA_CATALOGUE_GEN}/ini_parse.cc)
