// Firefox operations that must load the key's PKCS#11 library run in a
// process of Firefox's own bitness: NSS loads a module before it records
// it, and a process cannot load a library of the other processor. A
// deliverable of the other bitness hands such an operation to the other
// processor's FoxRegTool, installed beside it:
//   <P>\x64\SignBridge.dll, <P>\x64\Plugins\FoxRegTool.exe
//   <P>\x86\SignBridge.dll, <P>\x86\Plugins\FoxRegTool.exe
#pragma once

#include <cstddef>

namespace nssenv {

// Whether this process's bitness differs from the Firefox that
// GetFirefoxInfo found (FF_32BIT, FF_64BIT; no Firefox never differs).
bool FirefoxOfOtherBitness(int firefoxKind, bool process64Bit);
bool FirefoxOfOtherBitness(int firefoxKind);

// Where the calling deliverable is installed.
enum class InstalledAs { kSignBridge, kFoxRegTool };

// The other processor's FoxRegTool, from the caller's own folder (with its
// trailing backslash): "<folder>..\x86\Plugins\FoxRegTool.exe" from a
// 64-bit SignBridge, "<folder>..\..\x86\Plugins\FoxRegTool.exe" from a
// 64-bit FoxRegTool, x64 from 32-bit ones. False when it does not fit.
bool OtherFoxRegToolPath(const char* ownFolder, InstalledAs caller, bool process64Bit, char* path,
                         std::size_t capacity);

// Appends one argument to a Windows command line, quoted so that the C
// runtime's argv splitting gives it back unchanged. False when it does not
// fit (the line is then left as it was).
bool AppendCommandLineArgument(char* line, std::size_t capacity, const char* argument);

// The internal sub-commands of FoxRegTool that the handoff runs; they do
// not start with "add", "del", "reg" or "copy".
inline constexpr char kFindModuleCommand[] = "findmodule";      // findmodule NAME
inline constexpr char kFindUserCertCommand[] = "findusercert";  // findusercert TOKEN NICKNAME, PIN on stdin

// The longest PIN the handoff carries, as the environment check's buffer.
inline constexpr std::size_t kHandoffPinCapacity = 64;

}  // namespace nssenv
