// The operating-system version query (GetVersionEx). What it reports is the
// setting PYX_PLATFORM_OS_VERSION, "family,major,minor,build,service pack",
// where family is NT, WINDOWS (the 95/98 family), WIN32S, a platform number,
// or FAIL for a query that fails. The default is "NT,5,0,2195,".
#ifndef PLATVERSION_H
#define PLATVERSION_H

#include <string>

namespace pyxplat {

constexpr unsigned kPlatformWin32s = 0;
constexpr unsigned kPlatformWindows = 1;
constexpr unsigned kPlatformNT = 2;

struct OsVersion {
    unsigned platformId = kPlatformNT;
    unsigned major = 5;
    unsigned minor = 0;
    unsigned build = 2195;
    std::string servicePack;
};

// False when the query fails.
bool query_os_version(OsVersion& out);

}  // namespace pyxplat

#endif
