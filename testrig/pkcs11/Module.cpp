/*
 * Implements the PKCS#11 entry points over a TokenBackend. C_Initialize takes the backend from the
 * hooks that SetBackendHooks stored, and C_Finalize drops every session and slot and then calls
 * detach. C_GetSlotList gives each plugged key a slot tied to its device path. C_OpenSession reads
 * that key's containers once and turns them into token objects. The login flag and the PIN belong
 * to the slot and are shared by all of its sessions, while each session keeps its own find cursor
 * and sign operation. C_SignInit must come before C_Sign, and C_FindObjectsInit before
 * C_FindObjects and C_FindObjectsFinal.
 */
#include "testrig/pkcs11/Module.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/platform/Platform.h"
#include "keysim/client/ClientMutex.h"
#include "testrig/pkcs11/SignInput.h"
#include "testrig/pkcs11/TokenObjects.h"

// windows.h maps CreateMutex to CreateMutexA; CK_C_INITIALIZE_ARGS's member
// keeps its own name.
#undef CreateMutex

namespace zuveda {
namespace {

constexpr char kManufacturer[] = "Zorvane";
constexpr char kLibraryDescription[] = "ZUVEDAv PKCS#11 for QJBANK keys";
constexpr char kModel[] = "ZUVEDAv";
constexpr CK_ULONG kMaxPinLength = 128;  // what the key layer takes
// C_Login rejects a PIN outside these bounds with CKR_PIN_LEN_RANGE, and C_GetTokenInfo reports
// the same bounds.
constexpr CK_ULONG kMinPinLength = 1;

// The PIN of a logged-in token: the key checks it again at each signature.
class PinBuffer {
 public:
  // Wiping here means that destroying a Slot, as slots.clear() in C_Finalize does, also overwrites
  // its PIN.
  ~PinBuffer() { Clear(); }
  void Set(const unsigned char* pin, std::size_t length) {
    // Clearing first wipes the old PIN before assign can overwrite it or move the buffer.
    Clear();
    bytes_.assign(pin, pin + length);
  }
  void Clear() {
    // clear() alone would leave the bytes in the vector's storage, so they are wiped first.
    if (!bytes_.empty()) platform::SecureWipe(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  const unsigned char* Data() const { return bytes_.data(); }
  std::size_t Size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

// The slot's ID is its position in slots plus one. present is set only by RefreshSlots. objects is
// indexed by object handle minus one and is filled once, when objectsRead is false. loggedIn and
// pin are shared by every session on the slot.
struct Slot {
  CK_SLOT_ID id = 0;
  PluggedKey key;
  bool present = false;
  bool objectsRead = false;
  std::vector<TokenObject> objects;
  bool loggedIn = false;
  PinBuffer pin;
};

// found is the snapshot of matching handles that C_FindObjectsInit takes, and foundNext is the
// read position within it. signingKey is valid only while signing is true.
struct Session {
  CK_SLOT_ID slot = 0;
  CK_FLAGS flags = 0;
  bool finding = false;
  std::vector<CK_OBJECT_HANDLE> found;
  std::size_t foundNext = 0;
  bool signing = false;
  CK_OBJECT_HANDLE signingKey = 0;
};

// Taken by every entry point that touches the state below, and by SetBackendHooks.
keysim::client::ClientMutex moduleMutex;
BackendHooks hooks;
TokenBackend* backend = nullptr;
bool initialised = false;
std::vector<std::unique_ptr<Slot>> slots;  // by first sight; IDs from 1
std::map<CK_SESSION_HANDLE, Session> sessions;
// Not reset by C_Finalize, so session handles keep counting upward across re-initialisation.
CK_SESSION_HANDLE nextSession = 1;

// Fills a fixed PKCS#11 text field with blanks and no NUL, cutting off text that is too long. For
// example, "ab" in a 4-byte field becomes 'a','b',' ',' '.
void Padded(CK_UTF8CHAR* field, std::size_t size, const std::string& text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

Slot* FindSlot(CK_SLOT_ID id) {
  for (auto& slot : slots)
    if (slot->id == id) return slot.get();
  return nullptr;
}

// Matches the plugged keys to slots: a key seen before keeps its slot.
void RefreshSlots() {
  // Only C_GetSlotList calls this, so other entry points see presence as it stood at the last slot
  // listing.
  const std::vector<PluggedKey> keys = backend->Keys();
  for (auto& slot : slots) slot->present = false;
  for (const PluggedKey& key : keys) {
    Slot* slot = nullptr;
    for (auto& known : slots)
      if (known->key.devicePath == key.devicePath) slot = known.get();
    if (!slot) {
      slots.push_back(std::make_unique<Slot>());
      slot = slots.back().get();
      // The ID is the size after the push, so IDs run 1, 2, 3 in first-sight order and slots[id-1]
      // is always that slot.
      slot->id = slots.size();
    }
    // The label and serial are taken afresh, because the same path can carry updated identity.
    slot->key = key;
    slot->present = true;
  }
  // A key that went away forgets its login and its objects.
  for (auto& slot : slots) {
    if (slot->present) continue;
    slot->loggedIn = false;
    slot->pin.Clear();
    slot->objectsRead = false;
    slot->objects.clear();
  }
}

// The result is cached until the key goes away. On failure nothing is cached, so the next
// C_OpenSession tries again.
CK_RV ReadObjects(Slot* slot) {
  if (slot->objectsRead) return CKR_OK;
  std::vector<Container> containers;
  if (!backend->Containers(slot->key, &containers)) return CKR_DEVICE_REMOVED;
  slot->objects = BuildObjects(containers);
  slot->objectsRead = true;
  return CKR_OK;
}

Session* FindSession(CK_SESSION_HANDLE handle) {
  const auto found = sessions.find(handle);
  return found == sessions.end() ? nullptr : &found->second;
}

// The object a handle names, if the session may see it.
const TokenObject* FindObject(const Slot* slot, CK_OBJECT_HANDLE handle) {
  // Handles are 1-based indexes into objects, and 0 is never valid. For example, handle 3 names
  // objects[2].
  if (handle == 0 || handle > slot->objects.size()) return nullptr;
  const TokenObject& object = slot->objects[handle - 1];
  // Hiding private objects before login gives find, attribute reads and signing the same view of
  // the token.
  if (object.isPrivate && !slot->loggedIn) return nullptr;
  return &object;
}

// Every entry point below runs under the module's lock and checks these.
#define ZUVEDA_LOCKED_AND_INITIALISED                          \
  std::lock_guard<keysim::client::ClientMutex> guard(moduleMutex); \
  if (!initialised) return CKR_CRYPTOKI_NOT_INITIALIZED

// Declares session and slot for the caller. A session whose key has gone fails with
// CKR_DEVICE_REMOVED but stays in the map until closed.
#define ZUVEDA_SESSION(handle, session, slot)                          \
  Session* session = FindSession(handle);                              \
  if (!session) return CKR_SESSION_HANDLE_INVALID;                     \
  Slot* slot = FindSlot(session->slot);                                \
  if (!slot || !slot->present) return CKR_DEVICE_REMOVED

// Maps VerifyUserPin's result to a CK_RV. For example, 0x63C2 is not locked, but 0x63C2 & 0xFFF0
// == 0x63C0, so it becomes CKR_PIN_INCORRECT.
CK_RV LoginResult(std::uint32_t result) {
  if (result == 0) return CKR_OK;
  // 0x63C0 must be tested before the mask, because the mask test would also match it and call it
  // incorrect.
  if (result == 0x6983 || result == 0x63C0) return CKR_PIN_LOCKED;
  if ((result & 0xFFF0) == 0x63C0) return CKR_PIN_INCORRECT;
  // kKeyGone has low bits 0x0000, so it gets past the mask test. kKeyLockTimeout and kKeyRefused
  // fall through to CKR_DEVICE_ERROR.
  if (result == kKeyGone) return CKR_DEVICE_REMOVED;
  return CKR_DEVICE_ERROR;
}

// Removes every session of the slot, then ends the slot's login and wipes its PIN. It also works
// with no sessions open, as C_CloseSession relies on.
void CloseSessionsOf(CK_SLOT_ID id) {
  for (auto it = sessions.begin(); it != sessions.end();)
    it = it->second.slot == id ? sessions.erase(it) : std::next(it);
  Slot* slot = FindSlot(id);
  if (slot) {
    slot->loggedIn = false;
    slot->pin.Clear();
  }
}

// Variadic, so this one template converts to every function-pointer type in CK_FUNCTION_LIST,
// whatever its parameters.
template <typename... Arguments>
CK_RV NotSupported(Arguments...) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

}  // namespace

// Only read by C_Initialize, so a change takes effect at the next initialisation.
void SetBackendHooks(const BackendHooks& set) {
  std::lock_guard<keysim::client::ClientMutex> guard(moduleMutex);
  hooks = set;
}

}  // namespace zuveda

using namespace zuveda;

extern "C" {

CK_RV C_Initialize(CK_VOID_PTR initArgs) {
  std::lock_guard<keysim::client::ClientMutex> guard(moduleMutex);
  if (initialised) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  if (initArgs) {
    const auto* args = static_cast<const CK_C_INITIALIZE_ARGS*>(initArgs);
    // PKCS#11 requires pReserved to be null.
    if (args->pReserved) return CKR_ARGUMENTS_BAD;
    // Callers' own mutex functions are not used: the module locks with the
    // operating system's primitives, which CKF_OS_LOCKING_OK allows and a
    // caller that gave functions without that flag does not.
    const bool functions = args->CreateMutex || args->DestroyMutex || args->LockMutex || args->UnlockMutex;
    if (functions && !(args->flags & CKF_OS_LOCKING_OK)) return CKR_CANT_LOCK;
  }
  // The module does not own the backend. A null attach, or an attach that returns null, leaves the
  // module uninitialised.
  backend = hooks.attach ? hooks.attach() : nullptr;
  if (!backend) return CKR_GENERAL_ERROR;
  initialised = true;
  return CKR_OK;
}

CK_RV C_Finalize(CK_VOID_PTR reserved) {
  std::lock_guard<keysim::client::ClientMutex> guard(moduleMutex);
  if (!initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (reserved) return CKR_ARGUMENTS_BAD;
  // Sessions go before slots, so no session is left naming a destroyed slot.
  sessions.clear();
  slots.clear();  // wipes the PINs
  if (hooks.detach) hooks.detach();
  backend = nullptr;
  initialised = false;
  return CKR_OK;
}

CK_RV C_GetInfo(CK_INFO_PTR info) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  if (!info) return CKR_ARGUMENTS_BAD;
  // Zeroing first leaves the flags and the reserved bytes as 0.
  std::memset(info, 0, sizeof *info);
  info->cryptokiVersion = CK_VERSION{2, 40};
  Padded(info->manufacturerID, sizeof info->manufacturerID, kManufacturer);
  Padded(info->libraryDescription, sizeof info->libraryDescription, kLibraryDescription);
  info->libraryVersion = CK_VERSION{5, 0};
  return CKR_OK;
}

CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  if (!count) return CKR_ARGUMENTS_BAD;
  // Refreshing here is how keys that were plugged or removed since the last call show up.
  RefreshSlots();
  std::vector<CK_SLOT_ID> ids;
  for (auto& slot : slots)
    if (slot->present || !tokenPresent) ids.push_back(slot->id);
  // A null list is a size query. Callers then call again with a buffer of at least *count entries.
  if (!list) {
    *count = ids.size();
    return CKR_OK;
  }
  // For example, with three IDs and *count 2, the call returns CKR_BUFFER_TOO_SMALL with *count 3
  // and writes nothing.
  if (*count < ids.size()) {
    *count = ids.size();
    return CKR_BUFFER_TOO_SMALL;
  }
  std::copy(ids.begin(), ids.end(), list);
  *count = ids.size();
  return CKR_OK;
}

// Answers for a slot whose key has gone as well, without CKF_TOKEN_PRESENT.
CK_RV C_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  if (!info) return CKR_ARGUMENTS_BAD;
  Slot* slot = FindSlot(id);
  if (!slot) return CKR_SLOT_ID_INVALID;
  std::memset(info, 0, sizeof *info);
  // Ends in the slot ID, so two keys get different descriptions.
  Padded(info->slotDescription, sizeof info->slotDescription, "QJBANK USB key " + std::to_string(id));
  Padded(info->manufacturerID, sizeof info->manufacturerID, kManufacturer);
  info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (slot->present ? CKF_TOKEN_PRESENT : 0);
  info->hardwareVersion = CK_VERSION{1, 0};
  info->firmwareVersion = CK_VERSION{1, 0};
  return CKR_OK;
}

CK_RV C_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  if (!info) return CKR_ARGUMENTS_BAD;
  Slot* slot = FindSlot(id);
  if (!slot) return CKR_SLOT_ID_INVALID;
  if (!slot->present) return CKR_TOKEN_NOT_PRESENT;
  std::memset(info, 0, sizeof *info);
  Padded(info->label, sizeof info->label, slot->key.tokenLabel);
  Padded(info->manufacturerID, sizeof info->manufacturerID, kManufacturer);
  Padded(info->model, sizeof info->model, kModel);
  // The key's serial can be longer than the 16 characters: its end tells
  // keys of one batch apart.
  const std::string& serial = slot->key.serialNumber;
  // A 20-character serial keeps its last 16 characters (substr(4)). A 10-character serial is kept
  // whole and blank-padded.
  const std::size_t kept = std::min(serial.size(), sizeof info->serialNumber);
  Padded(reinterpret_cast<CK_UTF8CHAR*>(info->serialNumber), sizeof info->serialNumber,
         serial.substr(serial.size() - kept));
  info->flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
  info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
  info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
  // Counts every session of the slot. None is counted as read-write, whatever its flags.
  CK_ULONG open = 0;
  for (const auto& [handle, session] : sessions)
    if (session.slot == id) ++open;
  info->ulSessionCount = open;
  info->ulRwSessionCount = 0;
  info->ulMaxPinLen = kMaxPinLength;
  info->ulMinPinLen = kMinPinLength;
  info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
  info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
  info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
  info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
  info->hardwareVersion = CK_VERSION{1, 0};
  info->firmwareVersion = CK_VERSION{1, 0};
  return CKR_OK;
}

// Lists the same single mechanism for any known slot, whether a key is present or not.
CK_RV C_GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  if (!count) return CKR_ARGUMENTS_BAD;
  Slot* slot = FindSlot(id);
  if (!slot) return CKR_SLOT_ID_INVALID;
  // PKCS#1 v1.5 only: with no RSA-PSS, a TLS peer keeps to TLS 1.2.
  if (!list) {
    *count = 1;
    return CKR_OK;
  }
  if (*count < 1) {
    *count = 1;
    return CKR_BUFFER_TOO_SMALL;
  }
  list[0] = CKM_RSA_PKCS;
  *count = 1;
  return CKR_OK;
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  if (!info) return CKR_ARGUMENTS_BAD;
  if (!FindSlot(id)) return CKR_SLOT_ID_INVALID;
  if (type != CKM_RSA_PKCS) return CKR_MECHANISM_INVALID;
  // Sizes in bits.
  info->ulMinKeySize = 1024;
  info->ulMaxKeySize = 2048;
  info->flags = CKF_HW | CKF_SIGN;
  return CKR_OK;
}

// The application pointer and notify callback are ignored. The first session on a slot reads the
// key's objects.
CK_RV C_OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR handle) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  if (!handle) return CKR_ARGUMENTS_BAD;
  // PKCS#11 requires CKF_SERIAL_SESSION on every open.
  if (!(flags & CKF_SERIAL_SESSION)) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  Slot* slot = FindSlot(id);
  if (!slot) return CKR_SLOT_ID_INVALID;
  if (!slot->present) return CKR_TOKEN_NOT_PRESENT;
  const CK_RV read = ReadObjects(slot);
  if (read != CKR_OK) return read;
  Session session;
  session.slot = id;
  session.flags = flags;
  *handle = nextSession++;
  sessions[*handle] = session;
  return CKR_OK;
}

CK_RV C_CloseSession(CK_SESSION_HANDLE handle) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  const auto found = sessions.find(handle);
  if (found == sessions.end()) return CKR_SESSION_HANDLE_INVALID;
  const CK_SLOT_ID id = found->second.slot;
  sessions.erase(found);
  // The last session of a token ends its login.
  for (const auto& [other, session] : sessions)
    if (session.slot == id) return CKR_OK;
  // No other session remains on the slot, so its login and PIN are dropped.
  CloseSessionsOf(id);
  return CKR_OK;
}

CK_RV C_CloseAllSessions(CK_SLOT_ID id) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  if (!FindSlot(id)) return CKR_SLOT_ID_INVALID;
  CloseSessionsOf(id);
  return CKR_OK;
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  if (!info) return CKR_ARGUMENTS_BAD;
  ZUVEDA_SESSION(handle, session, slot);
  info->slotID = session->slot;
  // The state combines the slot-wide login with this session's own read-write flag.
  const bool rw = session->flags & CKF_RW_SESSION;
  info->state = slot->loggedIn ? (rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS)
                               : (rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION);
  info->flags = session->flags;
  info->ulDeviceError = 0;
  return CKR_OK;
}

CK_RV C_Login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  ZUVEDA_SESSION(handle, session, slot);
  // CKU_SO gets its own check only to carry the reason. The next line would refuse it as well.
  if (user == CKU_SO) return CKR_USER_TYPE_INVALID;  // the key's second PIN is not for browsers
  if (user != CKU_USER && user != CKU_CONTEXT_SPECIFIC) return CKR_USER_TYPE_INVALID;
  // CKU_CONTEXT_SPECIFIC may run while logged in. A successful check replaces the stored PIN.
  if (user == CKU_USER && slot->loggedIn) return CKR_USER_ALREADY_LOGGED_IN;
  if (!pin || length < kMinPinLength || length > kMaxPinLength) return CKR_PIN_LEN_RANGE;
  const CK_RV result = LoginResult(backend->VerifyUserPin(slot->key, pin, length));
  if (result != CKR_OK) {
    // Any other failure leaves the slot's login state as it was.
    if (result == CKR_DEVICE_REMOVED) CloseSessionsOf(slot->id);
    return result;
  }
  slot->loggedIn = true;
  // Kept because C_Sign passes the PIN to the backend on every signature.
  slot->pin.Set(pin, length);
  return CKR_OK;
}

CK_RV C_Logout(CK_SESSION_HANDLE handle) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  ZUVEDA_SESSION(handle, session, slot);
  if (!slot->loggedIn) return CKR_USER_NOT_LOGGED_IN;
  slot->loggedIn = false;
  slot->pin.Clear();
  return CKR_OK;
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE objectHandle, CK_ATTRIBUTE_PTR attributes,
                          CK_ULONG count) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  ZUVEDA_SESSION(handle, session, slot);
  // A null array is accepted only with count 0.
  if (!attributes && count) return CKR_ARGUMENTS_BAD;
  const TokenObject* object = FindObject(slot, objectHandle);
  if (!object) return CKR_OBJECT_HANDLE_INVALID;
  return ReadAttributes(*object, attributes, count);
}

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  ZUVEDA_SESSION(handle, session, slot);
  if (!attributes && count) return CKR_ARGUMENTS_BAD;
  // Any earlier find must end with C_FindObjectsFinal before a new one starts.
  if (session->finding) return CKR_OPERATION_ACTIVE;
  session->found.clear();
  session->foundNext = 0;
  for (std::size_t i = 0; i < slot->objects.size(); ++i) {
    const CK_OBJECT_HANDLE objectHandle = i + 1;
    // Uses FindObject's visibility rule, so a find before login never returns private keys. count
    // 0 matches every visible object.
    if (FindObject(slot, objectHandle) && Matches(slot->objects[i], attributes, count))
      session->found.push_back(objectHandle);
  }
  session->finding = true;
  return CKR_OK;
}

// Hands out the snapshot in order. For example, with 5 matches and maximum 2, successive calls
// return 2, 2, 1 and then 0 handles.
CK_RV C_FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maximum, CK_ULONG_PTR count) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  ZUVEDA_SESSION(handle, session, slot);
  if (!objects || !count) return CKR_ARGUMENTS_BAD;
  if (!session->finding) return CKR_OPERATION_NOT_INITIALIZED;
  CK_ULONG n = 0;
  while (n < maximum && session->foundNext < session->found.size()) objects[n++] = session->found[session->foundNext++];
  *count = n;
  return CKR_OK;
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE handle) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  ZUVEDA_SESSION(handle, session, slot);
  if (!session->finding) return CKR_OPERATION_NOT_INITIALIZED;
  session->finding = false;
  // foundNext is reset by the next C_FindObjectsInit.
  session->found.clear();
  return CKR_OK;
}

CK_RV C_SignInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  ZUVEDA_SESSION(handle, session, slot);
  if (!mechanism) return CKR_ARGUMENTS_BAD;
  // A sign operation already started must finish in C_Sign first.
  if (session->signing) return CKR_OPERATION_ACTIVE;
  if (mechanism->mechanism != CKM_RSA_PKCS) return CKR_MECHANISM_INVALID;
  if (mechanism->pParameter || mechanism->ulParameterLen) return CKR_MECHANISM_PARAM_INVALID;
  // A private key is invisible before login anyway. This check gives the clearer error first.
  if (!slot->loggedIn) return CKR_USER_NOT_LOGGED_IN;
  const TokenObject* object = FindObject(slot, key);
  if (!object) return CKR_KEY_HANDLE_INVALID;
  if (object->objectClass != CKO_PRIVATE_KEY) return CKR_KEY_TYPE_INCONSISTENT;
  // SM2 keys are listed but stop here, because only RSA signs through this module.
  if (object->algorithm != KeyAlgorithm::Rsa) return CKR_KEY_FUNCTION_NOT_PERMITTED;
  session->signing = true;
  session->signingKey = key;
  return CKR_OK;
}

CK_RV C_Sign(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
             CK_ULONG_PTR signatureLength) {
  ZUVEDA_LOCKED_AND_INITIALISED;
  ZUVEDA_SESSION(handle, session, slot);
  if (!session->signing) return CKR_OPERATION_NOT_INITIALIZED;
  if (!signatureLength) return CKR_ARGUMENTS_BAD;
  const TokenObject* key = FindObject(slot, session->signingKey);
  // The key can become invisible after C_SignInit, for example after C_Logout. The operation then
  // ends.
  if (!key) {
    session->signing = false;
    return CKR_KEY_HANDLE_INVALID;
  }
  // A length query leaves the operation active.
  if (!signature) {
    *signatureLength = key->modulusBytes;
    return CKR_OK;
  }
  // A short buffer also leaves the operation active, so the caller can retry with the size
  // returned.
  if (*signatureLength < key->modulusBytes) {
    *signatureLength = key->modulusBytes;
    return CKR_BUFFER_TOO_SMALL;
  }
  // From here on the operation ends whatever the outcome, including bad input.
  session->signing = false;
  // Accepts only the DigestInfo forms that ReadSignInput knows, and splits out the hash kind and
  // the bare digest for the backend.
  const SignInput input = ReadSignInput(data, dataLength, key->modulusBytes);
  if (input.result != CKR_OK) return input.result;
  Bytes out;
  const std::uint32_t result = backend->Sign(slot->key, key->container, key->spec, input.hashAlgorithm,
                                             slot->pin.Data(), slot->pin.Size(), input.digest, &out);
  // A key that has gone takes every session on the slot and its login with it.
  if (result == kKeyGone) {
    CloseSessionsOf(slot->id);
    return CKR_DEVICE_REMOVED;
  }
  if (result != 0) return result == 0x6983 ? CKR_PIN_LOCKED : CKR_FUNCTION_FAILED;
  // The length comes from the key: checked against what the caller gave.
  if (out.size() != key->modulusBytes) return CKR_DEVICE_ERROR;
  std::memcpy(signature, out.data(), out.size());
  *signatureLength = out.size();
  return CKR_OK;
}

// The table is built once, on the first call. This runs without the lock and before C_Initialize,
// as callers use it to reach C_Initialize.
CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  static CK_FUNCTION_LIST functions = [] {
    CK_FUNCTION_LIST f;
    f.version = CK_VERSION{2, 40};
// Each use sets one entry of f to the NotSupported instantiation of matching type.
#define ZUVEDA_UNSUPPORTED(name) f.name = NotSupported;
    ZUVEDA_UNSUPPORTED(C_InitToken)
    ZUVEDA_UNSUPPORTED(C_InitPIN)
    ZUVEDA_UNSUPPORTED(C_SetPIN)
    ZUVEDA_UNSUPPORTED(C_GetOperationState)
    ZUVEDA_UNSUPPORTED(C_SetOperationState)
    ZUVEDA_UNSUPPORTED(C_CreateObject)
    ZUVEDA_UNSUPPORTED(C_CopyObject)
    ZUVEDA_UNSUPPORTED(C_DestroyObject)
    ZUVEDA_UNSUPPORTED(C_GetObjectSize)
    ZUVEDA_UNSUPPORTED(C_SetAttributeValue)
    ZUVEDA_UNSUPPORTED(C_EncryptInit)
    ZUVEDA_UNSUPPORTED(C_Encrypt)
    ZUVEDA_UNSUPPORTED(C_EncryptUpdate)
    ZUVEDA_UNSUPPORTED(C_EncryptFinal)
    ZUVEDA_UNSUPPORTED(C_DecryptInit)
    ZUVEDA_UNSUPPORTED(C_Decrypt)
    ZUVEDA_UNSUPPORTED(C_DecryptUpdate)
    ZUVEDA_UNSUPPORTED(C_DecryptFinal)
    ZUVEDA_UNSUPPORTED(C_DigestInit)
    ZUVEDA_UNSUPPORTED(C_Digest)
    ZUVEDA_UNSUPPORTED(C_DigestUpdate)
    ZUVEDA_UNSUPPORTED(C_DigestKey)
    ZUVEDA_UNSUPPORTED(C_DigestFinal)
    ZUVEDA_UNSUPPORTED(C_SignUpdate)
    ZUVEDA_UNSUPPORTED(C_SignFinal)
    ZUVEDA_UNSUPPORTED(C_SignRecoverInit)
    ZUVEDA_UNSUPPORTED(C_SignRecover)
    ZUVEDA_UNSUPPORTED(C_VerifyInit)
    ZUVEDA_UNSUPPORTED(C_Verify)
    ZUVEDA_UNSUPPORTED(C_VerifyUpdate)
    ZUVEDA_UNSUPPORTED(C_VerifyFinal)
    ZUVEDA_UNSUPPORTED(C_VerifyRecoverInit)
    ZUVEDA_UNSUPPORTED(C_VerifyRecover)
    ZUVEDA_UNSUPPORTED(C_DigestEncryptUpdate)
    ZUVEDA_UNSUPPORTED(C_DecryptDigestUpdate)
    ZUVEDA_UNSUPPORTED(C_SignEncryptUpdate)
    ZUVEDA_UNSUPPORTED(C_DecryptVerifyUpdate)
    ZUVEDA_UNSUPPORTED(C_GenerateKey)
    ZUVEDA_UNSUPPORTED(C_GenerateKeyPair)
    ZUVEDA_UNSUPPORTED(C_WrapKey)
    ZUVEDA_UNSUPPORTED(C_UnwrapKey)
    ZUVEDA_UNSUPPORTED(C_DeriveKey)
    ZUVEDA_UNSUPPORTED(C_SeedRandom)
    ZUVEDA_UNSUPPORTED(C_GenerateRandom)
    ZUVEDA_UNSUPPORTED(C_GetFunctionStatus)
    ZUVEDA_UNSUPPORTED(C_CancelFunction)
    ZUVEDA_UNSUPPORTED(C_WaitForSlotEvent)
#undef ZUVEDA_UNSUPPORTED
    f.C_Initialize = C_Initialize;
    f.C_Finalize = C_Finalize;
    f.C_GetInfo = C_GetInfo;
    f.C_GetFunctionList = C_GetFunctionList;
    f.C_GetSlotList = C_GetSlotList;
    f.C_GetSlotInfo = C_GetSlotInfo;
    f.C_GetTokenInfo = C_GetTokenInfo;
    f.C_GetMechanismList = C_GetMechanismList;
    f.C_GetMechanismInfo = C_GetMechanismInfo;
    f.C_OpenSession = C_OpenSession;
    f.C_CloseSession = C_CloseSession;
    f.C_CloseAllSessions = C_CloseAllSessions;
    f.C_GetSessionInfo = C_GetSessionInfo;
    f.C_Login = C_Login;
    f.C_Logout = C_Logout;
    f.C_GetAttributeValue = C_GetAttributeValue;
    f.C_FindObjectsInit = C_FindObjectsInit;
    f.C_FindObjects = C_FindObjects;
    f.C_FindObjectsFinal = C_FindObjectsFinal;
    f.C_SignInit = C_SignInit;
    f.C_Sign = C_Sign;
    return f;
  }();
  // A null list is refused only after the table exists, and the table is never changed afterwards.
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &functions;
  return CKR_OK;
}

}  // extern "C"
