// One loaded cryptoki library, shared by every object made over it: the
// holder calls C_GetFunctionList and C_Initialize once and C_Finalize when the
// last reference goes. Helpers around the calls treat what the token answers
// as outside input: attribute reads are bounded, searches stop early.
#ifndef PYXTOKEN_P11LIBRARY_H
#define PYXTOKEN_P11LIBRARY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cryptoki.h"
#include "pyxstring.h"

namespace pyxtoken {

// The code families of failed cryptoki calls.
enum Family : int {
    FAMILY_GENERAL = 577901,
    FAMILY_SLOT = 577902,
    FAMILY_TOKEN = 577903,
    FAMILY_SESSION = 577904,
    FAMILY_OBJECT = 577905,
    FAMILY_ENCRYPTION = 577906,
    FAMILY_DECRYPTION = 577907,
    FAMILY_DIGEST = 577908,
    FAMILY_SIGNATURE = 577909,
    FAMILY_VERIFICATION = 577910,
    FAMILY_KEY = 577911,
    FAMILY_RANDOM = 577912,
};

// Largest attribute value read from a token.
constexpr CK_ULONG kMaxAttributeLength = 1024 * 1024;
// Searches stop after this many handles.
constexpr std::size_t kMaxObjects = 10000;
// Slot lists longer than this are refused.
constexpr CK_ULONG kMaxSlots = 4096;

class P11Library;

// A counted reference to a loaded library; copies count too.
class LibraryRef {
public:
    LibraryRef() = default;
    // Loads path (or takes the one already loaded); 577003 when it cannot be
    // loaded or has no C_GetFunctionList, 577901 when C_Initialize fails.
    static LibraryRef acquire(const PYXString& path);
    LibraryRef(const LibraryRef& other);
    LibraryRef& operator=(const LibraryRef& other);
    ~LibraryRef();

    CK_FUNCTION_LIST* fn() const;
    const PYXString& path() const;
    explicit operator bool() const { return m_lib != nullptr; }

private:
    explicit LibraryRef(P11Library* lib) : m_lib(lib) {}
    void release();
    P11Library* m_lib = nullptr;
};

// Raises PYXPKCS11Exception of the family for a failed call.
[[noreturn]] void raise(const char* file, int line, int family, const char* function, CK_RV rv);

// The slots the library lists (token present or not).
std::vector<CK_SLOT_ID> slot_list(CK_FUNCTION_LIST* fn);

// An attribute's bytes: a length query, then a read into that length.
std::vector<unsigned char> read_attribute(CK_FUNCTION_LIST* fn, CK_SESSION_HANDLE session,
                                          CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);

// Handles of the objects matching the template, at most kMaxObjects.
std::vector<CK_OBJECT_HANDLE> find_objects(CK_FUNCTION_LIST* fn, CK_SESSION_HANDLE session,
                                           CK_ATTRIBUTE* templ, CK_ULONG count);

// A fixed-width blank-padded text of the token or library, without its
// trailing blanks.
PYXString trimmed(const unsigned char* text, std::size_t width);

// A session opened on a slot, closed when the object goes. Read-write where
// the token allows it.
class Session {
public:
    Session(const LibraryRef& lib, CK_SLOT_ID slot);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CK_SESSION_HANDLE handle() const { return m_handle; }
    CK_FUNCTION_LIST* fn() const { return m_lib.fn(); }
    const LibraryRef& library() const { return m_lib; }
    CK_SLOT_ID slot() const { return m_slot; }

private:
    LibraryRef m_lib;
    CK_SLOT_ID m_slot;
    CK_SESSION_HANDLE m_handle = CK_INVALID_HANDLE;
};

}  // namespace pyxtoken

#endif
