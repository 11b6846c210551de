/*
 * Runs a private CUPS scheduler for the print tests and reads back what it did. Start calls
 * Launch, which builds a folder of configuration and PPD files, forks cupsd, waits until it
 * answers on a Unix socket and then creates four queues that print into files. After that, tests
 * can wait for a queue with WaitIdle, read its DeviceFile and ask for job details. The state is
 * kept in globals without locking, and the path helpers need the folder name that Launch sets, so
 * Start must come first.
 */
#include "cupstestserver.h"

#include <cups/cups.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef VELMORA_CUPS_TEST_ROOT
#error "VELMORA_CUPS_TEST_ROOT names the build-tree folder of the test scheduler"
#endif

namespace cupstest {
namespace {

// Set by Launch and kept after Stop; every path the helpers return starts with it.
std::string g_dir;
// Above zero only while there is a child process that still has to be stopped or reaped.
pid_t g_pid = -1;
// Once set, it stays set: later Start calls fail at once, and Stop keeps the folder with its logs.
bool g_failed = false;
std::string g_error;

const char* const kCupsdPaths[] = {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"};
const char* const kLpadminPaths[] = {"/usr/sbin/lpadmin", "/usr/bin/lpadmin", "/usr/local/sbin/lpadmin"};

// Returns the first path that can be executed, so the order of the list is the order of
// preference, or an empty string if there is none.
std::string FindProgram(const char* const* paths, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (access(paths[i], X_OK) == 0) return paths[i];
  return std::string();
}

// The temporary stream closes at the end of its statement, so the text is on disk before chmod
// runs. chmod is needed because the umask may strip bits from a newly created file.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// Builds the PPD for one queue. Sizes are in points, 72 to the inch, so w288h432 is 4x6 inches,
// and custom pages run from 2 to 12 inches wide and up to 120 long. The 8x10 page alone has
// margins, 9 points or an eighth of an inch. extra goes in unchanged, so it must consist of whole
// lines ending in a newline.
std::string Ppd(const std::string& model, const std::string& filter, bool escape, const std::string& extra) {
  std::string ppd =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
      "*LanguageEncoding: ISOLatin1\n*PCFileName: \"VELTEST.PPD\"\n*Manufacturer: \"Velmora\"\n"
      "*Product: \"(Velmora Test)\"\n*ModelName: \"" +
      model + "\"\n*ShortNickName: \"" + model + "\"\n*NickName: \"" + model +
      "\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n"
      "*FileSystem: False\n*Throughput: \"1\"\n*cupsFilter: \"image/pwg-raster 0 " +
      filter + "\"\n";
  if (escape) ppd += "*VelmoraEscapeCuts: \"4 2\"\n";
  ppd += extra;
  ppd +=
      "*DefaultResolution: 100dpi\n"
      "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
      "*DefaultPageSize: w288h432\n"
      "*PageSize w288h432/4x6: \"<</PageSize[288 432]>>setpagedevice\"\n"
      "*PageSize w432h288/6x4: \"<</PageSize[432 288]>>setpagedevice\"\n"
      "*PageSize w576h720/8x10: \"<</PageSize[576 720]>>setpagedevice\"\n"
      "*CloseUI: *PageSize\n"
      "*DefaultImageableArea: w288h432\n"
      "*ImageableArea w288h432/4x6: \"0 0 288 432\"\n"
      "*ImageableArea w432h288/6x4: \"0 0 432 288\"\n"
      "*ImageableArea w576h720/8x10: \"9 9 567 711\"\n"
      "*DefaultPaperDimension: w288h432\n"
      "*PaperDimension w288h432/4x6: \"288 432\"\n"
      "*PaperDimension w432h288/6x4: \"432 288\"\n"
      "*PaperDimension w576h720/8x10: \"576 720\"\n"
      "*VariablePaperSize: True\n*MaxMediaWidth: \"864\"\n*MaxMediaHeight: \"8640\"\n"
      "*HWMargins: 0 0 0 0\n"
      "*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]>>setpagedevice\"\n"
      "*ParamCustomPageSize Width: 1 points 144 864\n"
      "*ParamCustomPageSize Height: 2 points 144 8640\n"
      "*ParamCustomPageSize WidthOffset: 3 points 0 0\n"
      "*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
      "*ParamCustomPageSize Orientation: 5 int 0 0\n";
  return ppd;
}

// Any IPP reply counts, whatever its status, because no default printer exists yet while Launch is
// polling. The connection attempt gives up after 500 ms.
bool Ready() {
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 500, nullptr);
  if (!http) return false;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  // cupsDoRequest frees the request itself, so only the response is deleted here.
  ipp_t* response = cupsDoRequest(http, request, "/");
  const bool ok = response != nullptr;
  ippDelete(response);
  httpClose(http);
  return ok;
}

// Runs a program to its end and returns true only for exit status 0. args[0] must be a path, since
// execv does not search PATH.
bool Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffered output that the
    // child inherited from the test process.
    _exit(127);
  }
  int status = 0;
  // Testing pid first matters: after a failed fork it is -1, and waitpid(-1) would wait for any
  // child, cupsd included.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// On failure it puts the reason in g_error and may leave cupsd running; Start then calls Stop to
// end it.
bool Launch() {
  const std::string cupsd = FindProgram(kCupsdPaths, std::size(kCupsdPaths));
  const std::string lpadmin = FindProgram(kLpadminPaths, std::size(kLpadminPaths));
  if (cupsd.empty() || lpadmin.empty()) {
    g_error = "cupsd or lpadmin is missing (scripts/setup installs cups-daemon and cups-client)";
    return false;
  }
  // The process id keeps test programs that run side by side apart. Ids get reused, so an old
  // folder of the same name is removed first.
  g_dir = std::string(VELMORA_CUPS_TEST_ROOT) + "/cupsd-" + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  for (const char* sub :
       {"", "/conf", "/conf/ppd", "/spool", "/spool/tmp", "/cache", "/state", "/log", "/out", "/work"}) {
    std::filesystem::create_directories(g_dir + sub, ec);
    chmod((g_dir + sub).c_str(), 0755);
  }
  // cupsd may run filters under another user, so the temporary and output folders are writable for
  // everyone.
  chmod((g_dir + "/spool/tmp").c_str(), 01777);
  chmod((g_dir + "/out").c_str(), 0777);
  const std::string filter = g_dir + "/passthru";
  // A CUPS filter gets the file name as its sixth argument, or reads standard input if there is
  // none. Either way the data passes through unchanged, so the output file holds the raster
  // exactly as it reached the filter.
  WriteFile(filter, "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n", 0755);
  // FileDevice Yes permits the file: device addresses that the queues below print to.
  WriteFile(g_dir + "/conf/cups-files.conf",
            "ServerRoot " + g_dir + "/conf\nRequestRoot " + g_dir + "/spool\nTempDir " + g_dir +
                "/spool/tmp\nCacheDir " + g_dir + "/cache\nStateDir " + g_dir + "/state\nAccessLog " + g_dir +
                "/log/access_log\nErrorLog " + g_dir + "/log/error_log\nPageLog " + g_dir +
                "/log/page_log\nFileDevice Yes\n");
  // A Unix socket path is limited to about 108 bytes on Linux, and the build folder's path counts
  // towards that.
  const std::string socket = g_dir + "/cups.sock";
  // The scheduler listens on the socket alone and asks for no password, so lpadmin can run
  // unattended. Preserved history with MaxJobs 0 keeps finished jobs available to Jobs, JobInteger
  // and JobText.
  WriteFile(
      g_dir + "/conf/cupsd.conf",
      "Listen " + socket +
          "\nLogLevel warn\nBrowsing No\nDefaultAuthType None\nWebInterface No\nPreserveJobHistory Yes\n"
          "MaxJobs 0\n<Location />\n  Order allow,deny\n  Allow @LOCAL\n  Allow localhost\n</Location>\n"
          "<Location /admin>\n  Order allow,deny\n  Allow @LOCAL\n  Allow localhost\n</Location>\n"
          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  WriteFile(g_dir + "/conf/photo.ppd", Ppd("Velmora Photo Printer", filter, false, ""));
  // marked and silent both have (Z) in the model name, but only marked carries the
  // VelmoraEscapeCuts line.
  WriteFile(g_dir + "/conf/marked.ppd", Ppd("Velmora Photo Printer (Z)", filter, true, ""));
  WriteFile(g_dir + "/conf/silent.ppd", Ppd("Velmora Photo Printer (Z) Silent", filter, false, ""));
  WriteFile(g_dir + "/conf/icc.ppd", Ppd("Velmora Photo Printer With Profile", filter, false,
                                         "*cupsICCProfile RGB../Photo: \"" + ProfileFile() + "\"\n"));

  // The -f option keeps cupsd in the foreground, so it stays the direct child and g_pid is valid
  // for both kill and waitpid.
  g_pid = fork();
  if (g_pid == 0) {
    freopen((g_dir + "/log/cupsd.out").c_str(), "w", stdout);
    // Both streams share one log file; opening it the second time for appending keeps what the
    // first open created.
    freopen((g_dir + "/log/cupsd.out").c_str(), "a", stderr);
    execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", (g_dir + "/conf/cupsd.conf").c_str(), "-s",
          (g_dir + "/conf/cups-files.conf").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (g_pid < 0) {
    g_error = "cannot start cupsd";
    return false;
  }
  // The environment variable reaches child processes and other threads, while cupsSetServer sets
  // the server for the current thread. Both come before the first Ready call, which connects to
  // cupsServer().
  setenv("CUPS_SERVER", socket.c_str(), 1);
  cupsSetServer(socket.c_str());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!Ready()) {
    int status = 0;
    // Notices a cupsd that dies early, a failed execl included, without waiting out the 15
    // seconds. waitpid has already reaped it, so g_pid is reset to keep Stop from signalling a
    // process id that may be reused.
    if (waitpid(g_pid, &status, WNOHANG) == g_pid) {
      g_pid = -1;
      g_error = "cupsd ended at start; see " + g_dir + "/log";
      return false;
    }
    if (std::chrono::steady_clock::now() > until) {
      g_error = "cupsd did not answer within 15 seconds";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const char* queue : {"velmora-photo", "velmora-z", "velmora-z-silent", "velmora-photo-icc"}) {
    const std::string ppd = std::string(queue) == "velmora-photo"       ? "photo"
                            : std::string(queue) == "velmora-z"         ? "marked"
                            : std::string(queue) == "velmora-photo-icc" ? "icc"
                                                                        : "silent";
    // After -p, the -E option enables the queue and lets it accept jobs; placed before -p it would
    // ask for encryption instead.
    if (!Run({lpadmin, "-h", socket, "-p", queue, "-E", "-v", "file://" + DeviceFile(queue), "-P",
              g_dir + "/conf/" + ppd + ".ppd"})) {
      g_error = std::string("lpadmin could not make ") + queue;
      return false;
    }
  }
  return true;
}

void StopAtExit() { Stop(); }

}  // namespace

// May be called by every test: a running server returns true at once, and an earlier failure is
// reported again without another launch. error may be null.
bool Start(std::string* error) {
  if (g_pid > 0 || g_failed) {
    if (error) *error = g_error;
    return !g_failed;
  }
  if (!Launch()) {
    // Must be set before Stop, which deletes the folder, and with it the logs named in the error,
    // unless a failure is recorded.
    g_failed = true;
    Stop();
    if (error) *error = g_error;
    return false;
  }
  std::atexit(StopAtExit);
  return true;
}

// Asks cupsd to end, allows about 5 seconds (100 waits of 50 ms), then kills it. A second call
// finds g_pid at -1 and has no process to stop.
void Stop() {
  if (g_pid > 0) {
    kill(g_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(g_pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Returns 0 only if the child is still running. If the loop already reaped it, waitpid returns
    // -1 and the kill is skipped.
    if (waitpid(g_pid, &status, WNOHANG) == 0) {
      kill(g_pid, SIGKILL);
      waitpid(g_pid, &status, 0);
    }
    g_pid = -1;
  }
  if (!g_dir.empty() && !g_failed) {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  }
}

// Launch uses the same function for the queue's device address, so tests read exactly the file the
// queue prints to.
std::string DeviceFile(const std::string& queue) { return g_dir + "/out/" + queue + ".prn"; }

std::string WorkFolder() { return g_dir + "/work"; }

std::string ProfileFile() { return g_dir + "/conf/velmora-photo-icc.icc"; }

// Lists the jobs of all users, finished ones included. If the query fails the count is not
// positive, so the result is empty, just as for a queue without jobs.
std::vector<Job> Jobs(const std::string& queue) {
  std::vector<Job> jobs;
  cups_job_t* list = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  for (int i = 0; i < count; ++i)
    jobs.push_back({list[i].id, list[i].title ? list[i].title : "", int(list[i].state)});
  cupsFreeJobs(count, list);
  // Job ids rise as jobs are created, so this puts the oldest first.
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return jobs;
}

// Returns -1 if the request fails or the attribute is absent or not of integer type. An enum such
// as job-state does not match IPP_TAG_INTEGER, so it gives -1 too. Of several values only the
// first is read.
int JobInteger(int id, const char* attribute) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  int value = -1;
  if (ipp_attribute_t* found = response ? ippFindAttribute(response, attribute, IPP_TAG_INTEGER) : nullptr)
    value = ippGetInteger(found, 0);
  ippDelete(response);
  return value;
}

std::string JobText(int id, const char* attribute) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  std::string value;
  // IPP_TAG_ZERO matches an attribute of any type, unlike the search in JobInteger, and
  // ippAttributeString turns the value into text. The buffer cuts it off after 255 characters.
  if (ipp_attribute_t* found = response ? ippFindAttribute(response, attribute, IPP_TAG_ZERO) : nullptr) {
    char text[256] = "";
    ippAttributeString(found, text, sizeof text);
    value = text;
  }
  ippDelete(response);
  return value;
}

// Pending, held and processing jobs lie below IPP_JSTATE_STOPPED and count as busy; stopped,
// canceled, aborted and completed ones do not, so true does not mean the job printed. An empty
// list is idle as well, so submit the job before calling. The queue is checked at least once, even
// with a timeout of 0.
bool WaitIdle(const std::string& queue, int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    bool busy = false;
    for (const Job& job : Jobs(queue))
      if (job.state < IPP_JSTATE_STOPPED) busy = true;
    if (!busy) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace cupstest
