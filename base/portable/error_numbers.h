// The Win32 error numbers this system reports, positive as the platform numbers them.
// Functions that report failure as a negative code return the negated number
// (-kErrorInvalidParameter); functions that report a Win32 error code (0 success) return
// it as it stands.
#pragma once

#include <cstdint>

namespace zp {

inline constexpr int32_t kErrorNotFound = 2;                 // ERROR_FILE_NOT_FOUND
inline constexpr int32_t kErrorAccessDenied = 5;             // ERROR_ACCESS_DENIED
inline constexpr int32_t kErrorInvalidHandle = 6;            // ERROR_INVALID_HANDLE
inline constexpr int32_t kErrorInvalidData = 13;             // ERROR_INVALID_DATA
inline constexpr int32_t kErrorOutOfMemory = 14;             // ERROR_OUTOFMEMORY
inline constexpr int32_t kErrorInvalidParameter = 87;        // ERROR_INVALID_PARAMETER
inline constexpr int32_t kErrorBufferTooSmall = 122;         // ERROR_INSUFFICIENT_BUFFER
inline constexpr int32_t kErrorInvalidName = 123;            // ERROR_INVALID_NAME
inline constexpr int32_t kErrorBusy = 170;                   // ERROR_BUSY
inline constexpr int32_t kErrorAlreadyExists = 183;          // ERROR_ALREADY_EXISTS
// A request that no reply answered within its time-out and resends.
inline constexpr int32_t kErrorUnanswered = 1053;            // ERROR_SERVICE_REQUEST_TIMEOUT
// The destination end-point does not exist (or a socket was closed under a send).
inline constexpr int32_t kErrorDestinationUnavailable = 1062;  // ERROR_SERVICE_NOT_ACTIVE
// A transport message whose header or lists do not validate.
inline constexpr int32_t kErrorMalformedMessage = 1106;      // ERROR_INVALID_BLOCK_LENGTH
// A caller's entry-point table of another version or size.
inline constexpr int32_t kErrorWrongTableVersion = 1150;     // ERROR_OLD_WIN_VERSION
inline constexpr int32_t kErrorTimeout = 1460;               // ERROR_TIMEOUT
// A message larger than its channel carries.
inline constexpr int32_t kErrorTooLargeForChannel = 1743;
inline constexpr int32_t kErrorUnknownPort = 1796;           // ERROR_UNKNOWN_PORT
inline constexpr int32_t kErrorInvalidPrinterName = 1801;    // ERROR_INVALID_PRINTER_NAME
inline constexpr int32_t kErrorPrinterAlreadyExists = 1802;  // ERROR_PRINTER_ALREADY_EXISTS
inline constexpr int32_t kErrorInvalidPrinterCommand = 1803; // ERROR_INVALID_PRINTER_COMMAND

}  // namespace zp
