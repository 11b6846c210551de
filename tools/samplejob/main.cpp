// samplejob: writes a small, complete job for a first look at the program: two classes of
// subjects with a photograph each, a portrait pack queued for every subject, group pages, a class
// photo and an order.
//
//   samplejob PATH.voj
//   samplejob --database NAME --job JOBNAME --folder PATH [--host HOST] [--port PORT] [--user USER]
//
// The job file gets its designs (pack, class photo page and block, group page) in
// "<title>#templates" beside it, where the program looks when it opens the job. A database job's
// designs and photographs go into the folder given; add its "templates" folder to the design
// folders of the options.
//
// Without --host, --port and --user the job goes to the server the program connects to (on a
// machine set up by scripts/run, the private one). The password is never taken from the command
// line, where other users could read it: it comes from the environment variable
// VELMORA_DB_PASSWORD, else from the program's settings when they remember it for that server and
// user, else it is asked for on the terminal without echo.
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "com/comdef.h"
#include "core/sql/mysql.h"
#include "dbcommandline.h"
#include "programconnection.h"
#include "samplejobbuilder.h"

namespace {

struct Options : DbConnectionOptions {
  std::string file;
  std::string job;
  std::string folder;
};

const char kUsage[] =
    "usage: samplejob PATH.voj\n"
    "       samplejob --database NAME --job JOBNAME --folder PATH [--host HOST] [--port PORT] [--user USER]\n"
    "Without --host, --port and --user the program's own connection is used.\n"
    "The password is read from VELMORA_DB_PASSWORD, else from the program's settings for that\n"
    "server and user, else asked for on the terminal.\n";

std::optional<Options> ParseArguments(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> v;
    const DbOption taken = TakeDbOption("samplejob", a, next, o);
    if (taken == DbOption::Refused) return std::nullopt;
    if (taken == DbOption::Taken) continue;
    if (a == "--job" && (v = next())) {
      o.job = *v;
    } else if (a == "--folder" && (v = next())) {
      o.folder = *v;
    } else if (!a.starts_with("-") && o.file.empty()) {
      o.file = a;
    } else {
      std::cerr << "samplejob: unexpected argument '" << a << "'\n" << kUsage;
      return std::nullopt;
    }
  }
  const bool database = !o.database.empty();
  if (database == !o.file.empty() || (database && (o.job.empty() || o.folder.empty()))) {
    std::cerr << kUsage;
    return std::nullopt;
  }
  return o;
}

void Report(const CSampleJob& job) {
  size_t subjects = 0;
  for (const auto& folder : job.subjects) subjects += folder.size();
  std::cout << job.folders.size() << " folders, " << subjects << " subjects, " << job.images.size()
            << " photographs, " << job.queuePages.size() << " queued pack pages, " << job.groups.size()
            << " group pages, a class photo of " << job.compositeSubjects.size() << " subjects, order "
            << CStringToUtf8(job.orderKey) << "\npack design: " << CStringToUtf8(job.designFile)
            << "\nclass photo designs: " << CStringToUtf8(job.compositeDesignFile) << ", "
            << CStringToUtf8(job.compositeBlockDesignFile)
            << "\ngroup design: " << CStringToUtf8(job.groupDesignFile) << "\n";
}

// Fills what the command line left out from the program's connection, and takes the password the
// program remembers when the connection is the program's own.
std::optional<std::string> CompleteConnection(Options& o) {
  const CSqlSettings program = LoadProgramConnection();
  CString host;
  unsigned port = 0;
  if (!program.m_server.IsEmpty()) {
    try {
      sql::ParseServerEntry(program.m_server, host, port);
    } catch (const sql::invalid_host_exception&) {
      host.Empty();
    }
  }
  if (!host.IsEmpty() && !o.hostGiven && o.port == 0 && o.user.empty()) {
    o.host = CStringToUtf8(host);
    o.port = port;
    o.user = CStringToUtf8(program.m_userName);
  }
  if (std::getenv("VELMORA_DB_PASSWORD")) return ReadDbPassword("samplejob");
  if (!host.IsEmpty() && !program.m_password.IsEmpty() && o.host == CStringToUtf8(host) && o.port == port &&
      o.user == CStringToUtf8(program.m_userName))
    return CStringToUtf8(program.m_password);
  return ReadDbPassword("samplejob");
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseArguments(argc, argv);
  if (!options) return 2;
  // The photographs' numbers and names are drawn with Qt's fonts, without a display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  try {
    if (options->database.empty()) {
      Report(WriteSampleJobFile(CStringFromUtf8(options->file)));
      return 0;
    }
    Options connection = *options;
    std::optional<std::string> password = CompleteConnection(connection);
    if (!password) return 1;
    InitMySqlLibrary();
    auto server = std::make_shared<sql::MySql>();
    const bool connected =
        server->Connect(CStringFromUtf8(connection.host), connection.port, CStringFromUtf8(connection.user),
                        CStringFromUtf8(*password), CStringFromUtf8(connection.database));
    std::fill(password->begin(), password->end(), '\0');
    if (!connected) {
      std::cerr << "samplejob: cannot connect to the job database\n";
      return 1;
    }
    // On the program's own connection the designs go where the program looks for them.
    CSampleJobSettings settings;
    if (!options->hostGiven && options->port == 0 && options->user.empty())
      if (const std::vector<CString> designs = LoadProgramDesignFolders(); !designs.empty())
        settings.templateFolder = designs.front();
    Report(WriteSampleDatabaseJob(server, CStringFromUtf8(options->job), CStringFromUtf8(options->folder),
                                  settings));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "samplejob: " << e.what() << "\n";
  } catch (const _com_error& e) {
    std::cerr << "samplejob: error 0x" << std::hex << uint32_t(e.Error()) << "\n";
  }
  return 1;
}
