// reports.h: how the programs the real-terminal tests run tell the test what they did: files
// in the directory the test names, each written whole and then renamed into place, so that
// the test never reads half a file.
#pragma once

#include <cstdio>
#include <string>

// The directory the test named; set by main.
inline std::string report_dir;

// Writes text to report_dir/name through a temporary file renamed into place.
inline void put_file(const char* name, const std::string& text) {
  const std::string path = report_dir + "/" + name;
  const std::string tmp = path + ".tmp";
  if (FILE* fp = fopen(tmp.c_str(), "w")) {
    fputs(text.c_str(), fp);
    fclose(fp);
    rename(tmp.c_str(), path.c_str());
  }
}
