// The low-integrity label that lets sandboxed processes write the cache.
#include "common/platform/IntegrityLabel.h"
#include "common/platform/NamedMutex.h"
#include "common/platform/PumpingMutex.h"
#include "keydevice/cache/SecretCache.h"

#include "CacheTestSupport.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The label ACE of a kernel object as "SID mask", or why there is none.
std::string LabelOf(HANDLE object) {
  PACL sacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, &sacl, &descriptor) != ERROR_SUCCESS)
    return "<no security info>";
  std::string label = "<no label>";
  void* ace = nullptr;
  if (sacl && GetAce(sacl, 0, &ace) &&
      static_cast<ACE_HEADER*>(ace)->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE) {
    auto* mandatory = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    char* sid = nullptr;
    if (ConvertSidToStringSidA(&mandatory->SidStart, &sid)) {
      label = std::string(sid) + " " + std::to_string(mandatory->Mask);
      LocalFree(sid);
    }
  }
  LocalFree(descriptor);
  return label;
}

const std::string kLowNoWriteUp = "S-1-16-4096 " + std::to_string(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP);

// Whether SetSecurityInfo keeps a label on this system, found on a scratch
// object labelled directly. Wine 8 answers success but stores an empty SACL
// (its SetKernelObjectSecurity does keep labels); Windows keeps it.
bool SetSecurityInfoKeepsLabels() {
  HANDLE scratch = CreateMutexA(nullptr, FALSE, nullptr);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool kept = false;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA("S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                           &descriptor, nullptr)) {
    PACL sacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    kept = GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted) &&
           SetSecurityInfo(scratch, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr,
                           nullptr, nullptr, sacl) == ERROR_SUCCESS &&
           LabelOf(scratch) == kLowNoWriteUp;
    LocalFree(descriptor);
  }
  CloseHandle(scratch);
  return kept;
}

TEST(CacheSectionLabel, LabellingSucceedsOnSectionsAndMutexes) {
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(platform::SetLowIntegrityLabel(section));
  EXPECT_TRUE(platform::SetLowIntegrityLabel(mutex));
  CloseHandle(section);
  CloseHandle(mutex);
  EXPECT_FALSE(platform::SetLowIntegrityLabel(nullptr));
  EXPECT_FALSE(platform::SetLowIntegrityLabel(section));  // closed by now
}

TEST(CacheSectionLabel, CreatedSectionIsLabelledLowNoWriteUp) {
  if (!SetSecurityInfoKeepsLabels())
    GTEST_SKIP() << "SetSecurityInfo keeps no labels here (Wine 8); the call itself is checked above";
  const std::string path = cachetest::UniqueDevicePath("label");
  ASSERT_EQ(cachetest::WriteText(path, "1234", 1), 1);
  HANDLE section = OpenFileMappingA(READ_CONTROL | FILE_MAP_READ, FALSE,
                                    keydevice::CacheSectionName(path.c_str()));
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(LabelOf(section), kLowNoWriteUp);
  CloseHandle(section);
}

// Whether this system keeps a label given in the descriptor at creation,
// found on a scratch mutex created with a descriptor built here.
bool CreationKeepsLabels() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                           &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE scratch = CreateMutexA(&attributes, FALSE, nullptr);
  const bool kept = scratch && LabelOf(scratch) == kLowNoWriteUp;
  if (scratch) CloseHandle(scratch);
  LocalFree(descriptor);
  return kept;
}

// The secret cache's mutex and the key lock are created with the
// low-integrity label, so a browser's low-integrity process can open and
// wait on them; the default DACL still lets this process open them again.
TEST(NamedMutexLabel, CacheMutexAndKeyLockAreLabelledLowNoWriteUp) {
  const std::string suffix = std::to_string(GetCurrentProcessId());
  const std::string cacheName = "sb-label-test-cache-" + suffix;
  const std::string lockName = "sb-label-test-lock-" + suffix;
  platform::MutexHandle cacheMutex = platform::CreateNamedMutex(cacheName.c_str());
  platform::PumpingMutexHandle keyLock = platform::OpenPumpingMutex(lockName.c_str());
  ASSERT_NE(cacheMutex, nullptr);
  ASSERT_NE(keyLock, nullptr);
  // Opened again by name: the descriptor grants this user full access.
  HANDLE again = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, cacheName.c_str());
  EXPECT_NE(again, nullptr);
  if (again) CloseHandle(again);
  again = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, lockName.c_str());
  EXPECT_NE(again, nullptr);
  if (again) CloseHandle(again);
  EXPECT_EQ(platform::WaitNamedMutex(cacheMutex, 0), platform::MutexWait::Acquired);
  platform::ReleaseNamedMutex(cacheMutex);

  if (CreationKeepsLabels()) {
    EXPECT_EQ(LabelOf(static_cast<HANDLE>(cacheMutex)), kLowNoWriteUp);
    EXPECT_EQ(LabelOf(static_cast<HANDLE>(keyLock)), kLowNoWriteUp);
  }
  platform::CloseNamedMutex(cacheMutex);
  platform::ClosePumpingMutex(keyLock);
  if (!CreationKeepsLabels())
    GTEST_SKIP() << "this system keeps no label given at creation (Wine 8 does not enforce integrity); "
                    "the mutexes were created and opened with the descriptor";
}

}  // namespace
