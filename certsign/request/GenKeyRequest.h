// GetParam index 5: a key pair in a new container and its encrypted
// request as Base64 text.
#pragma once

// OutInfo null: *OutLen receives the text length (the pair is made all the
// same). Otherwise *OutLen is the capacity: the text is copied without a
// terminating zero when it fits, else 1113 and the length it needs.
unsigned KGenKeyRequest(int iKeyType, int hash, int iCertType, char* OutInfo, int* OutLen);
