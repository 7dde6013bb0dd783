// The registry, kept in files under PYX_PLATFORM_REGISTRY_ROOT: one directory
// per key (the hive is the top directory, "HKEY_LOCAL_MACHINE" and so on) and
// one file per value, named "<value>.<type>" with the type "string",
// "multi-string", "dword" or "binary". Key and value names compare without
// case, as in Win32. Every call answers a Win32 error number: 0, 2 for a
// missing key or value, 5 for deleting a key that has subkeys, 6 for a bad
// handle, 87 for a bad argument, 234 for a buffer that is too small (the size
// needed is stored) and 259 when an enumeration has no more items.
//
// On disk, a string value holds its text without the terminator, a
// multi-string one text line per string, a dword value its decimal number and
// a binary value its bytes, so a test or a person can read and write them.
#ifndef PLATREGISTRY_H
#define PLATREGISTRY_H

#include <cstdint>

namespace pyxplat {
namespace reg {

struct KeyObject;
using Key = KeyObject*;

Key local_machine();
Key current_user();
Key classes_root();
Key users();

constexpr std::uint32_t kTypeNone = 0;
constexpr std::uint32_t kTypeString = 1;
constexpr std::uint32_t kTypeBinary = 3;
constexpr std::uint32_t kTypeDword = 4;
constexpr std::uint32_t kTypeMultiString = 7;

// Subkey paths are separated by "\\"; a null or empty subkey opens the parent again.
long open_key(Key parent, const char* subkey, Key* out);
long create_key(Key parent, const char* subkey, Key* out, bool* created = nullptr);
long close_key(Key key);

// With data null, only the type and the size are answered. Sizes are in bytes;
// a string's size counts its terminator.
long query_value(Key key, const char* name, std::uint32_t* type, void* data, std::uint32_t* size);
long set_value(Key key, const char* name, std::uint32_t type, const void* data, std::uint32_t size);
long delete_value(Key key, const char* name);

// Deletes a key without subkeys, with its values.
long delete_key(Key parent, const char* subkey);
// Deletes a key with everything below it.
long delete_tree(Key parent, const char* subkey);

// Enumeration in name order. nameSize: in, the buffer size in characters
// (terminator included); out, the length of the name without it.
long enum_key(Key key, std::uint32_t index, char* name, std::uint32_t* nameSize);
long enum_value(Key key, std::uint32_t index, char* name, std::uint32_t* nameSize,
                std::uint32_t* type, void* data, std::uint32_t* dataSize);

}  // namespace reg
}  // namespace pyxplat

#endif
