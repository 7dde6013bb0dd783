// The value classes that every upper library of the GSS family passes
// around: PYXZEPHInternalName (the object behind a GSS name handle: a key
// database path, then record labels each introduced by a line feed),
// PYXZEPHInternalNameSet (a linked set of names that owns its members) and
// PYXZEPHInternalOID (object-identifier arcs with their text, gss_OID and
// PYXASNObjectID forms). Operations answer the family's minor statuses and
// never raise, except operator=, which raises PYXBadAlloc.
#ifndef PYXZEPHNAMES_H
#define PYXZEPHNAMES_H

#include <cstdint>

#include "pyxexport.h"
#include "pyxzephoids.h"

class PYXASNBuffer;
class PYXASNLabelString;
class PYXASNObjectID;
class PYXMutex;

// Minor statuses of the family.
enum PYXZEPHStatus : unsigned {
    PYXZEPH_OK = 0,
    PYXZEPH_NO_MEMORY = 1,
    PYXZEPH_NO_MECH = 2,
    PYXZEPH_ASN_FAILURE = 4,
    PYXZEPH_NO_MORE_LABELS = 5,
    PYXZEPH_NOT_FOUND = 6,
    PYXZEPH_BAD_QOP = 7,
    PYXZEPH_NULL_ARGUMENT = 10,
    PYXZEPH_NOT_IMPLEMENTED = 15,
    PYXZEPH_INVALID_MECH = 23,
    PYXZEPH_MECH_NOT_SUPPORTED = 24,
    PYXZEPH_TABLE_ROW = 25,
    PYXZEPH_BAD_NAME_TYPE = 36,
    PYXZEPH_INTERNAL = 37,
    PYXZEPH_BAD_OID = 38,
};

// The text of the anonymous name.
#define PYXZEPH_ANONYMOUS_NAME "!@#$%&:ZEPH-ANONYMOUS:!@#$%&"

// Read's cursor: before the first label, and after the last.
#define PYXZEPH_CURSOR_START 0u
#define PYXZEPH_CURSOR_END 0xFFFFFFFFu

class PYX_EXPORT PYXZEPHInternalName {
public:
    PYXZEPHInternalName();
    // Clean, then the mutex; the next member is left alone.
    virtual ~PYXZEPHInternalName();
    PYXZEPHInternalName(const PYXZEPHInternalName&) = delete;

    unsigned Clean();
    // A user name (or the anonymous name) from the value's bytes; 10 for a
    // missing value, 36 for a type other than the user-name type (null is
    // that type), 1 for a length that does not fit 32 bits.
    unsigned Set(gss_OID type, gss_buffer_t value);
    unsigned Set(gss_OID type, PYXASNBuffer* value);
    // Binds the name to pkcs-7: 10, 23, 24, 36 or 0.
    unsigned CanonicalizeName(gss_OID mechanism);
    // The exported-name token (little-endian lengths); 10, 2 or 36, the
    // last check that fails winning.
    unsigned Export(gss_buffer_t out);
    gss_OID GetNameType();
    // The text before the first line feed with a NUL counted in the length;
    // 10 when that is empty.
    unsigned GetDatabasePath(gss_buffer_t out);
    // The next label as a new NUL-terminated copy, its length counting the
    // NUL; 5 when there is none. The cursor is owned by the caller.
    unsigned Read(gss_buffer_t out, std::uint32_t& cursor);
    unsigned Read(PYXASNBuffer* out, std::uint32_t& cursor);
    unsigned Read(PYXASNLabelString* out, std::uint32_t& cursor);
    // A chain of names, one per label, each the path, a line feed and the
    // label (the path alone for a name without labels); the caller owns
    // every name of it. Null when memory runs out or there is no path.
    PYXZEPHInternalName* CopyExpandedName();
    unsigned ChangeExternalName(const char* text);
    PYXZEPHInternalName* GetNextMember();
    unsigned SetNextMember(PYXZEPHInternalName* next);
    unsigned SetMechType(gss_OID mechanism);
    // The text and its NUL in a new buffer whose length is the stored one.
    unsigned Display(gss_buffer_t out, gss_OID* type);

    bool operator==(PYXZEPHInternalName& other);
    // Deep copy of everything but the next-member link; PYXBadAlloc.
    PYXZEPHInternalName& operator=(const PYXZEPHInternalName& other);

private:
    unsigned readLocked(gss_buffer_t out, std::uint32_t& cursor);
    std::uint32_t textLength() const;

    // Widths of the exported-name token's fields.
    unsigned short m_tokenIdWidth;
    unsigned short m_typeLengthWidth;
    unsigned short m_mechLengthWidth;
    unsigned short m_nameLengthWidth;
    char m_separator;
    std::uint16_t m_tokenId;
    gss_OID m_nameType;
    gss_OID m_mechType;
    std::uint32_t m_length;
    char* m_text;  // m_length bytes and a NUL, or null
    PYXZEPHInternalName* m_next;
    PYXMutex* m_mutex;
};

class PYX_EXPORT PYXZEPHInternalNameSet {
public:
    PYXZEPHInternalNameSet();
    // The set whose first member is first itself, not a copy.
    explicit PYXZEPHInternalNameSet(PYXZEPHInternalName* first);
    // Deletes only the mutex: owners empty the set first.
    virtual ~PYXZEPHInternalNameSet();
    PYXZEPHInternalNameSet(const PYXZEPHInternalNameSet&) = delete;
    PYXZEPHInternalNameSet& operator=(const PYXZEPHInternalNameSet&) = delete;

    // Adds a copy unless an equal member exists; index is the 1-based
    // position of the equal member or the copy. 6 null name, 1 no memory.
    unsigned AddMember(PYXZEPHInternalName* name, int& index);
    unsigned RemoveMember(PYXZEPHInternalName* name);
    unsigned RemoveAllMembers();
    unsigned GetCount();
    PYXZEPHInternalName* GetMember(PYXZEPHInternalName* previous);
    // Adds every member's expanded names to out; 1 when one cannot be expanded.
    unsigned CopyExpandedNameSet(PYXZEPHInternalNameSet* out);

private:
    PYXZEPHInternalName* m_first;
    PYXMutex* m_mutex;
};

class PYX_EXPORT PYXZEPHInternalOID {
public:
    PYXZEPHInternalOID();
    virtual ~PYXZEPHInternalOID();
    PYXZEPHInternalOID(const PYXZEPHInternalOID&) = delete;
    PYXZEPHInternalOID& operator=(const PYXZEPHInternalOID& other);

    // "1.2.840" or "{1 2 840}"; 38 for anything else, the value then empty.
    unsigned set(const char* text);
    // A new C-heap text "{1 2 840}"; the empty value gives "}".
    unsigned get(char*& text) const;
    unsigned set(const PYXASNObjectID* oid);
    unsigned get(PYXASNObjectID*& oid) const;
    unsigned writeTo(PYXASNObjectID& oid) const;
    // From contents octets; 38 when they are no encoding.
    unsigned set(gss_OID oid);
    // A new C-heap descriptor whose elements hold the contents octets and a NUL.
    unsigned get(gss_OID& oid) const;

    bool isEqual(const char* text) const;
    bool isEqual(const PYXASNObjectID* oid) const;
    bool isEqual(gss_OID oid) const;
    bool isEqual(const PYXZEPHInternalOID* oid) const;

    // Same pointer or same bytes; false when either is null.
    static bool OIDChecker(gss_OID a, gss_OID b);
    // oid itself when it is the address of a table row, else null.
    static gss_OID GetMatchingOIDFromTable(gss_OID oid);
    // Confidentiality QOP to algorithm and key bits, and back: 0 or 7.
    static unsigned ConvertFromTSToOID(unsigned qop, gss_OID* algorithm, unsigned* keyBits);
    static unsigned ConvertFromOIDToTS(gss_OID algorithm, unsigned* qop);

private:
    bool sameArcs(const PYXZEPHInternalOID& other) const;
    void empty();
    unsigned assign(const std::uint32_t* arcs, unsigned count);

    unsigned m_count;
    std::uint32_t* m_arcs;
};

#endif
