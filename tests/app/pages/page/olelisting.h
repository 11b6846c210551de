// What a compound file holds as an independent reader (Python's olefile) sees it: one line per
// stream with its path, length and CRC-32, in path order.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The reader's script is written into dir.
inline std::string OlefileListing(const std::filesystem::path& file, const std::filesystem::path& dir) {
  std::ofstream(dir / "list.py") << R"(import olefile, sys, zlib
ole = olefile.OleFileIO(sys.argv[1])
for entry in sorted(ole.listdir(streams=True)):
    data = ole.openstream(entry).read()
    print("/".join(entry), len(data), zlib.crc32(data))
)";
  const std::string command = "/usr/bin/python3 " + (dir / "list.py").string() + " " + file.string();
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The stream paths of a listing, in its order.
inline std::vector<std::string> OlefileListingNames(const std::string& listing) {
  std::istringstream lines(listing);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find(' ')));
  return names;
}
