# cmake -DSOURCE_DIR=<kit definition files> -DOUTPUT=<file.cpp> -P embeddefinitions.cmake
# Writes the nine definition files as byte arrays registered under their resource names.
set(resources ATTY_4_05 ATTY_4_2 ATTYBITS_4_05 ATTYBITS_4_2 COMPLETION_4_05 COMPLETION_4_2 CONTENT_4_05
    CONTENT_4_2 REFUSEATTY)
set(files atty_4_05.txt atty_4_2.txt attybits_4_05.txt attybits_4_2.txt completion_4_05.txt completion_4_2.txt
    content_4_05.txt content_4_2.txt RefuseAtty.ini)
set(text "// Generated from the kit's shipped definition files; do not edit.\n")
string(APPEND text "#include \"dralen/definitionresources.h\"\n\nnamespace dralen {\nnamespace {\n")
set(entries "")
foreach(index RANGE 8)
  list(GET resources ${index} resource)
  list(GET files ${index} file)
  file(READ ${SOURCE_DIR}/${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "const unsigned char k${resource}[] = {\n${bytes}};\n")
  string(APPEND entries "    {u\"TXT\", u\"${resource}\", k${resource}, sizeof k${resource}},\n")
endforeach()
string(APPEND text "}  // namespace\n\nconst BinaryResourceEntry kDefinitionResources[9] = {\n${entries}};\n\n")
string(APPEND text "}  // namespace dralen\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
