# velmora_pixdrop_driver(<Name> SOURCES ...): the driver's code as the static library
# driver_<name> (tests link it to reach the dialogs and seams in-process) and the plug-in <Name>,
# a MODULE exporting the four entry points from <name>exports.cpp, registered into the build
# tree's registry after each build.
function(velmora_pixdrop_driver name)
  cmake_parse_arguments(D "" "" "SOURCES" ${ARGN})
  string(TOLOWER ${name} lower)
  add_library(driver_${lower} STATIC ${D_SOURCES})
  target_link_libraries(driver_${lower} PUBLIC drivers_framework_ui)
  target_compile_options(driver_${lower} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  add_library(${name} MODULE ${lower}exports.cpp)
  target_link_libraries(${name} PRIVATE driver_${lower})
  velmora_com_plugin(${name})
  velmora_register_plugin(${name})
endfunction()
