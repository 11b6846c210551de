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
  target_link_libraries(${name} PRIVATE driver_${lower} platform_com)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  # A plug-in as velmora_com_plugin makes one, except that its exports are listed: a client reads
  # the type library from the library's resources, so the accessor of its resource table must stay
  # visible, which excluding the static libraries' symbols would prevent.
  set(map ${CMAKE_SOURCE_DIR}/drivers/framework/pixdrop.map)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS ${map})
  velmora_register_plugin(${name})
endfunction()
