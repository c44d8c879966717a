// The bank's browser plug-ins, as far as the environment check sees them:
// their type library's registration and the file it names.
#pragma once

namespace envcheck {

inline constexpr char kPluginTypeLibKey[] =
    "SOFTWARE\\Classes\\TypeLib\\{EFEC60F7-4BDC-4af2-9B46-F6BA7EE6DF01}\\1.0\\0\\win32";

// 0 when the type library is registered (64-bit view) and its file exists,
// else 1031.
unsigned IsPluginRegistered();

// Registers the 32-bit plug-in with the 32-bit regsvr32 and the native one
// with the native regsvr32, each elevated and waited for. 1, or 0 when a
// program folder cannot be resolved or a regsvr32 could not be started
// (the elevation refused).
unsigned RegisterBrowserPlugins();

}  // namespace envcheck
