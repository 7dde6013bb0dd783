// The calling thread's last error, as Win32 callers read it.
#ifndef PLATERROR_H
#define PLATERROR_H

#include <cstdint>

namespace pyxplat {

// Win32 error numbers that callers of the stand-ins compare against.
constexpr int kErrorSuccess = 0;
constexpr int kErrorInvalidFunction = 1;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidHandle = 6;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorBrokenPipe = 109;
constexpr int kErrorCallNotImplemented = 120;
constexpr int kErrorSemTimeout = 121;
constexpr int kErrorInvalidName = 123;
constexpr int kErrorModNotFound = 126;
constexpr int kErrorProcNotFound = 127;
constexpr int kErrorAlreadyExists = 183;
constexpr int kErrorFilenameExcedRange = 206;
constexpr int kErrorPipeBusy = 231;
constexpr int kErrorNoData = 232;
constexpr int kErrorPipeNotConnected = 233;
constexpr int kErrorMoreData = 234;
constexpr int kErrorNoMoreItems = 259;
constexpr int kErrorPipeConnected = 535;
constexpr int kErrorPipeListening = 536;
constexpr int kErrorOperationAborted = 995;
constexpr int kErrorIoIncomplete = 996;
constexpr int kErrorIoPending = 997;
constexpr int kErrorNoneMapped = 1332;
constexpr unsigned long kStillActive = 259;

// Windows Sockets numbers of failed host-name lookups.
constexpr int kWsaHostNotFound = 11001;
constexpr int kWsaTryAgain = 11002;
constexpr int kWsaNoRecovery = 11003;
constexpr int kWsaNoData = 11004;

// Results of the waits (platwait.h) and their "no time limit".
constexpr std::uint32_t kWaitObject0 = 0;
constexpr std::uint32_t kWaitTimeout = 258;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// The last error of this thread: the errno of the failed call, or the Win32
// number a stand-in chose (126 for a failed library load, 127 for a missing
// export).
int last_error();
void set_last_error(int error);

// Records errno as the last error and answers it.
int set_last_error_from_errno();

}  // namespace pyxplat

#endif
