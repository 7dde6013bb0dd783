// The calling thread's last error, as Win32 callers read it.
#ifndef PLATERROR_H
#define PLATERROR_H

namespace pyxplat {

// Win32 error numbers that callers of the stand-ins compare against.
constexpr int kErrorSuccess = 0;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidHandle = 6;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorCallNotImplemented = 120;
constexpr int kErrorInvalidName = 123;
constexpr int kErrorModNotFound = 126;
constexpr int kErrorProcNotFound = 127;
constexpr int kErrorPipeBusy = 231;
constexpr int kErrorMoreData = 234;
constexpr int kErrorNoMoreItems = 259;
constexpr unsigned long kStillActive = 259;

// The last error of this thread: the errno of the failed call, or the Win32
// number a stand-in chose (126 for a failed library load, 127 for a missing
// export).
int last_error();
void set_last_error(int error);

// Records errno as the last error and answers it.
int set_last_error_from_errno();

}  // namespace pyxplat

#endif
