// The key's file tree: the master file, dedicated files (the application),
// elementary files and key files, as CREATE FILE builds them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keysim/card/Bytes.h"

namespace keysim {

enum class FileKind { MasterFile, DedicatedFile, ElementaryFile, KeyFile };

inline constexpr std::uint8_t kKeyTypeMainKey = 0x39;
inline constexpr std::uint8_t kKeyTypePin = 0x3A;
inline constexpr std::uint8_t kKeyTypeApplication = 0x36;
inline constexpr std::uint8_t kKeyTypeReload = 0x38;

inline constexpr std::uint16_t kMasterFileId = 0x3F00;
inline constexpr std::uint16_t kApplicationId = 0xADF1;
inline constexpr std::uint16_t kPinBlockFormFileId = 0x00EF;  // presence: PIN blocks compared as MACs
inline constexpr std::uint16_t kPinChangedFileId = 0x0006;

// One entry of a key file, as WRITE KEY installed it.
struct KeyRecord {
  std::uint8_t type = 0;
  std::uint8_t id = 0;  // P2 of WRITE KEY; the reference of a PIN
  std::uint8_t access[2] = {0, 0};
  std::uint8_t attributes[2] = {0, 0};
  Bytes value;
  // PINs and main keys (EXTERNAL AUTHENTICATE).
  std::uint8_t triesLeft = 0;
  bool changed = false;  // set by a successful CHANGE PIN, cleared by WRITE KEY
};

struct CardFile {
  FileKind kind = FileKind::ElementaryFile;
  std::uint16_t fid = 0;
  std::uint16_t size = 0;
  std::uint8_t access[2] = {0xF0, 0xF0};  // read, write condition of an EF
  std::uint8_t sfi = 0;                   // short file identifier of an EF, 0 for none
  Bytes descriptor;                       // CREATE FILE data as the host sent it
  std::string dfName;
  Bytes content;
  std::vector<KeyRecord> keys;
  std::vector<std::unique_ptr<CardFile>> children;
  CardFile* parent = nullptr;

  bool IsDirectory() const { return kind == FileKind::MasterFile || kind == FileKind::DedicatedFile; }
  CardFile* Child(std::uint16_t id);
  CardFile* ChildBySfi(std::uint8_t shortId);
  CardFile* KeyFile();
  KeyRecord* FindKey(std::uint8_t type, std::uint8_t id);
  // Adds or replaces the child with the same file ID; returns it.
  CardFile* Adopt(std::unique_ptr<CardFile> child);
};

// CREATE FILE data of P1 00 (master file), 01 (dedicated file) and 02
// (elementary or key file); null when the data is too short or inconsistent.
std::unique_ptr<CardFile> MasterFileFromDescriptor(const Bytes& data);
std::unique_ptr<CardFile> DedicatedFileFromDescriptor(const Bytes& data);
std::unique_ptr<CardFile> ElementaryFileFromDescriptor(const Bytes& data);

// File control information answered after SELECT of a directory.
Bytes ControlInformation(const CardFile& file);

}  // namespace keysim
