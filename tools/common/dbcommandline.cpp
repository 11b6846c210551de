/*
 * Collects what a tool needs to log in to a database server: connection options from the command
 * line, then the password from the environment or the terminal. A tool offers an argument to
 * TakeDbOption first and parses it itself only on NotOne; on Refused the reason is already printed
 * and the tool just stops.
 */
#include "dbcommandline.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

DbOption TakeDbOption(const char* tool, const std::string& a,
                      const std::function<std::optional<std::string>()>& next, DbConnectionOptions& o) {
  if (a == "--password" || a.starts_with("--password=") || a == "-p") {
    std::cerr << tool << ": passwords are not taken from the command line; set VELMORA_DB_PASSWORD or "
              << "answer the prompt\n";
    return DbOption::Refused;
  }
  std::string* text = a == "--host"       ? &o.host
                      : a == "--user"     ? &o.user
                      : a == "--database" ? &o.database
                                          : nullptr;
  if (!text && a != "--port") return DbOption::NotOne;
  // next() moves the caller on to the following argument, so it is called only once the name is
  // known to be handled here.
  const std::optional<std::string> v = next();
  if (!v) return DbOption::NotOne;  // the caller reports the argument without its value
  if (text) {
    *text = *v;
    if (text == &o.host) o.hostGiven = true;
    return DbOption::Taken;
  }
  char* end = nullptr;
  const unsigned long port = std::strtoul(v->c_str(), &end, 10);
  // The number must fill the whole text: 3306x stops at the x and is refused. So is 0, which in
  // the options means no port was given.
  if (v->empty() || *end || port == 0 || port > 65535) {
    std::cerr << tool << ": '" << *v << "' is not a port\n";
    return DbOption::Refused;
  }
  o.port = unsigned(port);
  return DbOption::Taken;
}

std::optional<std::string> ReadDbPassword(const char* tool) {
  if (const char* env = std::getenv("VELMORA_DB_PASSWORD")) return std::string(env);
  if (!isatty(STDIN_FILENO)) {
    std::cerr << tool << ": no password: set VELMORA_DB_PASSWORD or run on a terminal\n";
    return std::nullopt;
  }
  std::cerr << "Password: " << std::flush;
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  // Only the echo bit changes; the untouched copy restores the terminal after the line is read.
  termios silent = old;
  silent.c_lflag &= ~tcflag_t(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  std::string password;
  std::getline(std::cin, password);
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  std::cerr << "\n";
  return password;
}
