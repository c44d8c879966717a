// Stands in for the certificate viewer behind the ".cer" "open" verb of the
// test prefix: appends the path it was asked to open, one per line, to
// cer-opened.log in the user's temporary folder.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  FILE* log = std::fopen((std::string(folder) + "cer-opened.log").c_str(), "ab");
  if (log == nullptr) return 1;
  std::fprintf(log, "%s\n", argc > 1 ? argv[1] : "");
  std::fclose(log);
  return 0;
}
