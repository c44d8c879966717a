#pragma once
// Where the maker's browser plug-in installer puts the plug-in of each
// bitness and the type-library entry its self-registration writes; shared
// with the tests.

// HKLM, 64-bit view; the default value names the registering DLL.
inline constexpr char kPluginTypeLibKey32[] =
    "SOFTWARE\\Classes\\TypeLib\\{EFEC60F7-4BDC-4af2-9B46-F6BA7EE6DF01}\\1.0\\0\\win32";
inline constexpr char kPluginTypeLibKey64[] =
    "SOFTWARE\\Classes\\TypeLib\\{EFEC60F7-4BDC-4af2-9B46-F6BA7EE6DF01}\\1.0\\0\\win64";

inline constexpr char kPlugin32Path[] = "C:\\Program Files (x86)\\JadeportComponents\\Plugins\\npRU2vODIraz.dll";
inline constexpr char kPlugin64Path[] = "C:\\Program Files\\JadeportComponents\\Plugins\\RU2vODIraz.dll";

// One line per DllRegisterServer: "registered <file name> <32|64>".
inline constexpr char kPluginRegistrationsLog[] = "C:\\users\\Public\\plugin-registrations.log";
