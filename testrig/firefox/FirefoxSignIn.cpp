// A customer's Firefox signing in to the bank with the key: NSS opens the
// Firefox profile (with the key's PKCS#11 module registered in it), connects
// to the bank's TLS server, and answers its certificate request with the
// key's certificate, signing through the module.
//   FirefoxSignIn --profile DIR --port N --nickname TOKEN:CONTAINER [--host NAME]
//   FirefoxSignIn --profile DIR --list
// --repeat N signs in N times, each with a fresh login and a full handshake,
// and prints "sign-in I: T ms" for each instead of the server's answer.
// The PIN comes as the first line of standard input (test rig only); the
// token's certificates show only after its login. Exit 0
// only when the handshake completed with the client certificate and the
// server's answer came back.
#include <cert.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <prinit.h>
#include <prio.h>
#include <prnetdb.h>
#include <ssl.h>
#include <sslproto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum Exit { kSignedIn = 0, kUsage = 2, kNoCertificate = 3, kPinRefused = 4, kHandshakeFailed = 5, kNoAnswer = 6,
            kNssFailed = 7 };

struct PinArgument {
  char pin[129] = {};
  bool refused = false;
};

void Wipe(void* p, std::size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

// NSS asks again after a refused PIN: one try per run, never a loop that
// would use up the key's tries.
char* PinCallback(PK11SlotInfo*, PRBool retry, void* argument) {
  auto* pin = static_cast<PinArgument*>(argument);
  if (!pin) return nullptr;
  if (retry) {
    pin->refused = true;
    return nullptr;
  }
  return PORT_Strdup(pin->pin);
}

const char* ErrorName() {
  const char* name = PR_ErrorToName(PR_GetError());
  return name ? name : "unknown error";
}

void Fail(const char* what) {
  std::fprintf(stderr, "FirefoxSignIn: %s: %s (%s)\n", what, ErrorName(),
               PR_ErrorToString(PR_GetError(), PR_LANGUAGE_I_DEFAULT));
}

// What the profile's tokens hold, as NSS sees them through their modules.
int ListTokens(PinArgument* pin) {
  PK11SlotList* slots = PK11_GetAllTokens(CKM_INVALID_MECHANISM, PR_FALSE, PR_FALSE, pin);
  if (!slots) return kNoCertificate;
  for (PK11SlotListElement* e = slots->head; e; e = e->next) {
    if (PK11_IsInternal(e->slot)) continue;
    std::printf("token \"%s\" module slot \"%s\"\n", PK11_GetTokenName(e->slot), PK11_GetSlotName(e->slot));
    // A token that wants a login shows its certificates after it.
    if (PK11_NeedLogin(e->slot) && PK11_Authenticate(e->slot, PR_TRUE, pin) != SECSuccess) {
      std::printf("  login refused\n");
      continue;
    }
    CERTCertList* certificates = PK11_ListCertsInSlot(e->slot);
    if (!certificates) continue;
    for (CERTCertListNode* n = CERT_LIST_HEAD(certificates); !CERT_LIST_END(n, certificates); n = CERT_LIST_NEXT(n))
      std::printf("  certificate \"%s\" subject \"%s\"\n", n->cert->nickname ? n->cert->nickname : "",
                  n->cert->subjectName ? n->cert->subjectName : "");
    CERT_DestroyCertList(certificates);
  }
  PK11_FreeSlotList(slots);
  return kSignedIn;
}

int SignIn(const char* host, int port, const char* nickname, PinArgument* pin, bool quiet) {
  // NSS logs in to a token that wants a login before it looks for
  // certificates on it: a refused PIN or a missing key shows here.
  CERTCertificate* mine = PK11_FindCertFromNickname(nickname, pin);
  if (!mine && pin->refused) {
    std::fprintf(stderr, "FirefoxSignIn: the key refused the PIN; no client certificate was sent\n");
    return kPinRefused;
  }
  if (!mine) {
    std::fprintf(stderr, "FirefoxSignIn: no certificate \"%s\" on any token: is the key plugged in?\n", nickname);
    return kNoCertificate;
  }
  if (!quiet) std::printf("client certificate \"%s\": %s\n", nickname, mine->subjectName);
  CERT_DestroyCertificate(mine);

  PRFileDesc* tcp = PR_OpenTCPSocket(PR_AF_INET);
  PRFileDesc* tls = tcp ? SSL_ImportFD(nullptr, tcp) : nullptr;
  if (!tls) {
    if (tcp) PR_Close(tcp);
    Fail("no TLS socket");
    return kNssFailed;
  }
  // PKCS#1 v1.5 is all the key signs with; TLS 1.3 would want RSA-PSS.
  const SSLVersionRange tls12{SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_2};
  SSL_OptionSet(tls, SSL_SECURITY, PR_TRUE);
  SSL_OptionSet(tls, SSL_HANDSHAKE_AS_CLIENT, PR_TRUE);
  SSL_VersionRangeSet(tls, &tls12);
  SSL_SetURL(tls, host);
  SSL_SetPKCS11PinArg(tls, pin);
  SSL_GetClientAuthDataHook(tls, NSS_GetClientAuthData, const_cast<char*>(nickname));

  PRNetAddr address;
  PR_InitializeNetAddr(PR_IpAddrLoopback, static_cast<PRUint16>(port), &address);
  int result = kSignedIn;
  if (PR_Connect(tls, &address, PR_SecondsToInterval(30)) != PR_SUCCESS) {
    Fail("cannot connect");
    result = kHandshakeFailed;
  } else if (SSL_ResetHandshake(tls, PR_FALSE) != SECSuccess || SSL_ForceHandshake(tls) != SECSuccess) {
    if (pin->refused) {
      std::fprintf(stderr, "FirefoxSignIn: the key refused the PIN; no client certificate was sent\n");
      result = kPinRefused;
    } else {
      Fail("TLS handshake failed");
      result = kHandshakeFailed;
    }
  }
  if (result == kSignedIn) {
    CERTCertificate* sent = SSL_LocalCertificate(tls);
    SSLChannelInfo channel;
    if (!quiet && SSL_GetChannelInfo(tls, &channel, sizeof channel) == SECSuccess)
      std::printf("TLS 0x%04X, cipher 0x%04X\n", channel.protocolVersion, channel.cipherSuite);
    if (!sent) {
      std::fprintf(stderr, "FirefoxSignIn: the handshake completed without the client certificate\n");
      result = pin->refused ? kPinRefused : kHandshakeFailed;
    } else {
      if (!quiet) std::printf("signed in as %s\n", sent->subjectName);
      CERT_DestroyCertificate(sent);
    }
  }
  if (result == kSignedIn) {
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    std::string answer;
    if (PR_Write(tls, request, sizeof request - 1) == static_cast<PRInt32>(sizeof request - 1)) {
      char buffer[4096];
      PRInt32 n;
      while ((n = PR_Read(tls, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (answer.empty()) {
      Fail("no answer from the server");
      result = kNoAnswer;
    } else if (!quiet) {
      std::printf("--- server's answer ---\n%s\n", answer.c_str());
    }
  }
  PR_Close(tls);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const char* profile = nullptr;
  const char* nickname = nullptr;
  const char* host = "localhost";
  int port = 0;
  int repeat = 1;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--list") list = true;
    else if (i + 1 < argc && a == "--profile") profile = argv[++i];
    else if (i + 1 < argc && a == "--nickname") nickname = argv[++i];
    else if (i + 1 < argc && a == "--host") host = argv[++i];
    else if (i + 1 < argc && a == "--port") port = std::atoi(argv[++i]);
    else if (i + 1 < argc && a == "--repeat") repeat = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "FirefoxSignIn: unknown argument %s\n", argv[i]);
      return kUsage;
    }
  }
  if (!profile || repeat < 1 || (!list && (!nickname || port <= 0 || port > 65535))) {
    std::fprintf(stderr,
                 "usage: FirefoxSignIn --profile DIR (--list | --port N --nickname TOKEN:CONTAINER [--host NAME]"
                 " [--repeat N])\n");
    return kUsage;
  }
  PinArgument pin;
  if (!std::fgets(pin.pin, sizeof pin.pin, stdin)) pin.pin[0] = '\0';
  pin.pin[std::strcspn(pin.pin, "\r\n")] = '\0';
  PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 1);
  const std::string database = std::string("sql:") + profile;
  // Read-write, as Firefox opens its profile.
  if (NSS_Initialize(database.c_str(), "", "", "secmod.db", 0) != SECSuccess) {
    Wipe(pin.pin, sizeof pin.pin);
    Fail("cannot open the profile's databases");
    return kNssFailed;
  }
  PK11_SetPasswordFunc(PinCallback);
  NSS_SetDomesticPolicy();
  int result = kSignedIn;
  if (list) {
    result = ListTokens(&pin);
  } else if (repeat == 1) {
    result = SignIn(host, port, nickname, &pin, false);
  } else {
    for (int i = 1; i <= repeat && result == kSignedIn; ++i) {
      // Each one as a fresh browser session's: login, full handshake.
      SSL_ClearSessionCache();
      PK11_LogoutAll();
      pin.refused = false;
      const auto start = std::chrono::steady_clock::now();
      result = SignIn(host, port, nickname, &pin, true);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      if (result == kSignedIn) std::printf("sign-in %d: %.2f ms\n", i, took.count());
    }
  }
  Wipe(pin.pin, sizeof pin.pin);
  SSL_ClearSessionCache();
  if (NSS_Shutdown() != SECSuccess) Fail("NSS_Shutdown");
  PR_Cleanup();
  return result;
}
