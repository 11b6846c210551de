// The schema files of tools/dbadmin/schema, compiled into the tool.
#pragma once

#include <vector>

struct SchemaFile {
  const char* name;  // "NNN_topic.sql": NNN is the step number
  const char* text;
};

const std::vector<SchemaFile>& SchemaFiles();
