# Build helpers for plug-ins (in-process COM servers).

# velmora_com_plugin(<target>): a MODULE library that serves COM classes. The static
# platform libraries it links stay private to it: only its own exports are visible.
# Without GNU unique symbols (which inline variables such as IIDs would be) the loader
# can unload the library when DllCanUnloadNow allows it.
function(velmora_com_plugin target)
  target_link_libraries(${target} PRIVATE platform_com)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
  set_target_properties(${target} PROPERTIES PREFIX "")
endfunction()

# velmora_register_plugin(<target> [REGISTRY_DIR <folder>]): after each build, registers
# the plug-in with regsvr into the given registry folder (default: the build tree's
# registry, <build>/registry), so that programs run from the build tree find it.
function(velmora_register_plugin target)
  cmake_parse_arguments(P "" "REGISTRY_DIR" "" ${ARGN})
  if(NOT P_REGISTRY_DIR)
    set(P_REGISTRY_DIR ${CMAKE_BINARY_DIR}/registry)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${P_REGISTRY_DIR}
    COMMAND ${CMAKE_COMMAND} -E env VELMORA_REGISTRY_DIR=${P_REGISTRY_DIR} $<TARGET_FILE:regsvr> /s $<TARGET_FILE:${target}>
    COMMENT "Registering ${target} in ${P_REGISTRY_DIR}"
    VERBATIM)
  add_dependencies(${target} regsvr)
  # Two registrations into one registry folder at once can fail; the link step that ends with
  # the registration takes the one slot of this pool (Ninja).
  get_property(pools GLOBAL PROPERTY JOB_POOLS)
  if(NOT "plugin_registration=1" IN_LIST pools)
    set_property(GLOBAL APPEND PROPERTY JOB_POOLS plugin_registration=1)
  endif()
  set_target_properties(${target} PROPERTIES JOB_POOL_LINK plugin_registration)
endfunction()
