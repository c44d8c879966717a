// SignBridge.dll loaded at run time and reached by export name, as the bank's
// plug-in and assistant reach it.
#pragma once

#include <windows.h>

struct SignBridgeLibrary {
  using CryptSignFn = unsigned (*)(int, int, int, const unsigned char*, unsigned, char**,
                                   unsigned*);
  using PerformanceCryptSignFn = unsigned (*)(const char*, int, int, int, const unsigned char*,
                                              unsigned, char**, unsigned*);
  using GetParamFn = unsigned (*)(int, int, int, int, char*, int*);
  using WriteParamFn = unsigned (*)(int, int, int, const char*, int);
  using ManageFn = unsigned (*)(int, int, int);
  using DriverInfoFn = unsigned (*)(int, char*, int*);
  using RepairFn = unsigned (*)(int);
  using InitUsbKeyFn = unsigned (*)(const char*);
  using FreeMemoryFn = unsigned (*)(void*);

  HMODULE module = nullptr;
  CryptSignFn CryptSign = nullptr;
  PerformanceCryptSignFn PerformanceCryptSign = nullptr;
  GetParamFn GetParam = nullptr;
  WriteParamFn WriteParam = nullptr;
  ManageFn Manage = nullptr;
  DriverInfoFn DriverInfo = nullptr;
  RepairFn Repair = nullptr;
  InitUsbKeyFn InitUsbKey = nullptr;
  FreeMemoryFn FreeMemory = nullptr;

  // False when the library or any of the nine names is missing.
  bool Load();
  // The same from a path, as a host of the installed layout loads it.
  bool LoadFrom(const char* path);
  void Unload();
};
