// KGetCertInfo: single fields of the certificate KFindCert finds, for
// GetParam indices 1-4 and 6-9.
#pragma once

// text holds 256 bytes; *length goes in as 256 and comes out as the
// reported length (characters with the zero; for index 9 without it).
unsigned KGetCertInfo(int iKeyType, int iCertType, int index, char* text, int* length);
