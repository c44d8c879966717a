// How DriverInfo hands a text to its caller. The CSP name and the key's
// algorithm list travel with their terminating zero, and a null buffer asks
// for the room they need; the serial number travels without one, in a
// buffer of at least 16 bytes.
#pragma once

namespace envcheck {

// Serial numbers are asked for with room for at least this many bytes.
inline constexpr int kSerialBufferMinimum = 16;

// Null outInfo: *outLen = length + 1, 0. *outLen below length + 1: the same
// and tooSmall. Otherwise the text and its zero, *outLen = length, 0.
// outLen must not be null.
unsigned TerminatedTextOut(const char* text, char* outInfo, int* outLen, unsigned tooSmall);

// The serial-number request before the key is asked: 1051 without outLen;
// a null buffer learns that it needs 16 (0, *answered); a buffer below 16
// learns the same with 6004. 0 with *answered false: ask the key.
unsigned CheckSerialRequest(const char* outInfo, int* outLen, bool* answered);

// The serial number's characters without a zero; 1113 with the length
// needed in *outLen when they do not fit.
unsigned SerialTextOut(const char* serial, char* outInfo, int* outLen);

}  // namespace envcheck
