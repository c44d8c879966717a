// The Firefox questions of DriverInfo (10, 11, 12) and the Firefox repairs
// (1102, 1104), each inside one InitNssEnv ... FreeNssEnv.
#pragma once

// The key's module in Firefox, its library in the system folder, and the
// bank's CA certificate in Firefox.
inline constexpr char kKeyModuleName[] = "QJ-ZK-PKCS11";
inline constexpr char kKeyModuleLibrary[] = "ZUVEDAv.dll";
inline constexpr char kFirefoxCaNickname[] = "CFCA CS CA";

// Index 10: 0 when Firefox knows "CFCA CS CA", else 1102.
unsigned CheckFirefoxCaCert();
// Index 11: 0 when Firefox has the module "QJ-ZK-PKCS11", else 1104.
unsigned CheckFirefoxModule();
// Index 12: KCheckFireFoxInstallCert inside NSS's open databases; 1104 when
// they do not open.
unsigned CheckFirefoxUserCert();
unsigned KCheckFireFoxInstallCert();

// Repairs 1102 and 1104: 1 done, 0 not.
unsigned RepairFirefoxCaCert();
unsigned RepairFirefoxModule();

