#include "keysim/card/CardFile.h"

namespace keysim {

CardFile* CardFile::Child(std::uint16_t id) {
  for (auto& child : children)
    if (child->fid == id && child->kind != FileKind::KeyFile) return child.get();
  return nullptr;
}

CardFile* CardFile::ChildBySfi(std::uint8_t shortId) {
  if (shortId == 0) return nullptr;
  for (auto& child : children)
    if (child->kind == FileKind::ElementaryFile && child->sfi == shortId) return child.get();
  return nullptr;
}

CardFile* CardFile::KeyFile() {
  for (auto& child : children)
    if (child->kind == FileKind::KeyFile) return child.get();
  return nullptr;
}

KeyRecord* CardFile::FindKey(std::uint8_t type, std::uint8_t id) {
  for (auto& key : keys)
    if (key.type == type && key.id == id) return &key;
  return nullptr;
}

CardFile* CardFile::Adopt(std::unique_ptr<CardFile> child) {
  child->parent = this;
  for (auto& existing : children) {
    bool sameSlot = child->kind == FileKind::KeyFile ? existing->kind == FileKind::KeyFile
                                                     : existing->kind != FileKind::KeyFile && existing->fid == child->fid;
    if (sameSlot) {
      existing = std::move(child);
      return existing.get();
    }
  }
  children.push_back(std::move(child));
  return children.back().get();
}

namespace {
// fid(2) size(2) access(2), common to the directory descriptors.
void ReadHead(const Bytes& data, CardFile* file) {
  file->fid = ReadU16(&data[0]);
  file->size = ReadU16(&data[2]);
  file->access[0] = data[4];
  file->access[1] = data[5];
  file->descriptor = data;
}
}  // namespace

// 3F00 size access, one byte, two bytes, then the DF name.
std::unique_ptr<CardFile> MasterFileFromDescriptor(const Bytes& data) {
  if (data.size() < 9 || ReadU16(&data[0]) != kMasterFileId) return nullptr;
  auto file = std::make_unique<CardFile>();
  file->kind = FileKind::MasterFile;
  ReadHead(data, file.get());
  file->dfName.assign(data.begin() + 9, data.end());
  return file;
}

// fid size access, three bytes, then the DF name.
std::unique_ptr<CardFile> DedicatedFileFromDescriptor(const Bytes& data) {
  if (data.size() < 9) return nullptr;
  auto file = std::make_unique<CardFile>();
  file->kind = FileKind::DedicatedFile;
  ReadHead(data, file.get());
  if (file->fid == kMasterFileId || file->fid == 0) return nullptr;
  file->dfName.assign(data.begin() + 9, data.end());
  return file;
}

// type(1) fid(2) size(2) access(2) sfi(1) and three further bytes; type 0x1E
// is a key file, 0x00 an elementary file.
std::unique_ptr<CardFile> ElementaryFileFromDescriptor(const Bytes& data) {
  if (data.size() < 8) return nullptr;
  auto file = std::make_unique<CardFile>();
  if (data[0] == 0x1E) {
    file->kind = FileKind::KeyFile;
  } else if (data[0] == 0x00) {
    file->kind = FileKind::ElementaryFile;
  } else {
    return nullptr;
  }
  file->fid = ReadU16(&data[1]);
  file->size = ReadU16(&data[3]);
  file->access[0] = data[5];
  file->access[1] = data[6];
  file->sfi = file->kind == FileKind::ElementaryFile ? static_cast<std::uint8_t>(data[7] & 0x1F) : 0;
  file->descriptor = data;
  if (file->kind == FileKind::ElementaryFile) {
    if (file->fid == 0 || file->fid == kMasterFileId) return nullptr;
    file->content.assign(file->size, 0x00);
  }
  return file;
}

// 6F L | 83 02 fid | 84 n name | 85 02 size
Bytes ControlInformation(const CardFile& file) {
  Bytes body;
  body.push_back(0x83);
  body.push_back(0x02);
  AppendU16(&body, file.fid);
  body.push_back(0x84);
  body.push_back(static_cast<std::uint8_t>(file.dfName.size()));
  body.insert(body.end(), file.dfName.begin(), file.dfName.end());
  body.push_back(0x85);
  body.push_back(0x02);
  AppendU16(&body, file.size);
  Bytes fci{0x6F, static_cast<std::uint8_t>(body.size())};
  fci.insert(fci.end(), body.begin(), body.end());
  return fci;
}

}  // namespace keysim
