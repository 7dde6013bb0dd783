// System directories.
#ifndef PLATPATH_H
#define PLATPATH_H

#include <string>

namespace pyxplat {

// $TMPDIR, else /tmp, always ending in "/"; empty when the directory name
// does not fit max characters (the Win32 buffer of the caller).
std::string temp_directory(size_t max = 260);

}  // namespace pyxplat

#endif
