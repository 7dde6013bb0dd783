// Dynamic libraries by their Windows names. "X.dll" (or a bare "X") is the
// file libX.so; a bare name is looked for first in the directory of the
// library that asks (the deliverable this layer is linked into), then on the
// system's search path, never in the current directory. A library's own
// dependencies are found beside it (RUNPATH $ORIGIN).
#ifndef PLATLIBRARY_H
#define PLATLIBRARY_H

#include <string>

namespace pyxplat {

// 0, or the last error: 126 when the library cannot be loaded.
int load_library(const char* file, void** module);

// 0, or 127 when the module has no such export. An import by ordinal N is the
// export named "ordinal_N".
int get_proc_address(void* module, const char* name, void** address);

// 0, or 6 for a handle that this layer did not hand out (or already freed).
int free_library(void* module);

// The loader's text for the last failure of this thread, for diagnostics.
std::string last_library_error();

// "X.dll" -> "libX.so", "X" -> "libX.so"; a name that already ends in ".so"
// (or holds ".so.") is kept. Directories are kept, with "\\" turned into "/".
std::string native_library_path(const std::string& file);

// "X.exe" -> "X", with "\\" turned into "/".
std::string native_program_path(const std::string& file);

// The full path of the deliverable this layer is linked into, and its directory.
std::string module_file_name();
std::string module_directory();

}  // namespace pyxplat

#endif
