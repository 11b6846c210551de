// The connection options of the tools that reach a job database, and how they read its password.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct DbConnectionOptions {
  std::string host = "127.0.0.1";
  bool hostGiven = false;
  unsigned port = 0;
  std::string user;
  std::string database;
};

enum class DbOption { NotOne, Taken, Refused };

// Takes --host, --port, --user and --database with the value next() gives; a password on the
// command line (which other users could read) and a port that is no port are refused, with the
// reason written to standard error under the tool's name.
DbOption TakeDbOption(const char* tool, const std::string& argument,
                      const std::function<std::optional<std::string>()>& next, DbConnectionOptions& options);

// VELMORA_DB_PASSWORD, else asked for on the terminal without echo; nothing without either.
std::optional<std::string> ReadDbPassword(const char* tool);
