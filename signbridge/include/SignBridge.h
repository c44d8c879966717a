// SignBridge's public surface: nine C functions reached by their plain names.
// Every function returns 0 for success or a result code of ResultCodes.h;
// Repair alone returns 1 or 0.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

unsigned int CryptSign(int iKeyType, int iHashType, int iCertType, const unsigned char* pPlain,
                       unsigned int dwPlainSize, char** ppSignature,
                       unsigned int* pdwSignatureSize);

unsigned int PerformanceCryptSign(const char* szPin, int iKeyType, int iHashType, int iCertType,
                                  const unsigned char* pPlain, unsigned int dwPlainSize,
                                  char** ppSignature, unsigned int* pdwSignatureSize);

// OutLen: capacity of OutInfo in, produced or required length out.
unsigned int GetParam(int index, int iKeyType, int HashType, int iCertType, char* OutInfo,
                      int* OutLen);

unsigned int WriteParam(int index, int iKeyType, int iCertType, const char* DataInfo,
                        int DataLen);

unsigned int Manage(int index, int iKeyType, int iCertType);

unsigned int DriverInfo(int index, char* OutInfo, int* OutLen);

unsigned int Repair(int iErrorCode);

unsigned int InitUsbKey(const char* szSerialNumber);

// Releases a buffer returned through ppSignature; null is ignored.
unsigned int FreeMemory(void* pBuffer);

#ifdef __cplusplus
}
#endif
