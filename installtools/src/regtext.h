// Registry values as the installation tools read them.
#ifndef REGTEXT_H
#define REGTEXT_H

#include <string>

#include "platregistry.h"

namespace installtools {

// The tools read every value into a buffer of this many bytes.
constexpr unsigned kValueBufferBytes = 2048;

// A value is present when it can be read into the buffer and its size is not
// 0; the text is what it holds up to its first NUL. A value that does not
// fit counts as absent.
bool read_text(pyxplat::reg::Key key, const char* name, std::string* text);

// The same for a value of a key under HKEY_LOCAL_MACHINE.
bool read_machine_text(const char* subkey, const char* name, std::string* text);

}  // namespace installtools

#endif
