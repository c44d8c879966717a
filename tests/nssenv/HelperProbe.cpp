// Stands for the other processor's FoxRegTool in the helper-start test:
//   nssenv_helper_probe HANDLE
// Reads its standard input to the end. Exit code: the number of bytes read
// (at most 99), plus 100 when HANDLE, an unsignalled event of the starting
// process, was inherited.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 255;
  char buffer[100];
  DWORD total = 0, got = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (total < 99 && ReadFile(input, buffer, 99 - total, &got, nullptr) && got > 0) total += got;
  SecureZeroMemory(buffer, sizeof buffer);
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 10)));
  const bool inherited = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
  return static_cast<int>(total) + (inherited ? 100 : 0);
}
