// PYXKRYKey: the toolkit's one key value (type, algorithm, format, key blob),
// and PYXKRYKeyPair, a public and a private key. Copies of a key share the
// blob's bytes, which are never changed in place; the blob of a private or
// secret key is marked sensitive before the key lets go of it, so its bytes
// are wiped when the last holder releases them. No combination of values is
// checked.
#ifndef PYXKRYKEY_H
#define PYXKRYKEY_H

#include <cstdint>
#include <iosfwd>

#include "asnbuffer.h"
#include "pyxbuffer.h"
#include "pyxexport.h"

struct PYXKRYKeyBody;
struct PYXKRYKeyPairBody;

// Final: its one virtual operation is dump, and it is deleted through its
// own type.
class PYX_EXPORT PYXKRYKey final {
public:
    enum Type : std::int32_t {
        TYPE_NONE = 0,
        TYPE_PUBLIC = 1,
        TYPE_PRIVATE = 2,
        TYPE_SECRET = 3,
    };
    enum Algorithm : std::int32_t {
        ALGORITHM_NONE = 0,
        ALGORITHM_RSA = 1,
        ALGORITHM_DSA = 2,
        ALGORITHM_DES = 3,
        ALGORITHM_DES2KEY = 4,
        ALGORITHM_DES3KEY = 5,
        ALGORITHM_RC2 = 6,
        ALGORITHM_RC4 = 7,
    };
    enum Format : std::int32_t {
        FORMAT_NONE = 0,
        FORMAT_CLEAR_BUFFER = 1,
        FORMAT_ASNSUBJECTPUBLICKEYINFO_DER = 2,
        FORMAT_ASNPRIVATEKEYINFO_DER = 3,
        FORMAT_PKCS11 = 4,
    };

    PYXKRYKey();
    // The blob is a copy of the view's bytes, as setKeyBlob makes it.
    PYXKRYKey(Type type, Algorithm algorithm, Format format, const PYXASNCBuffer& blob);
    // The same values; the blob shares the other's bytes.
    PYXKRYKey(const PYXKRYKey& other);
    ~PYXKRYKey();
    PYXKRYKey& operator=(const PYXKRYKey& other);

    Type getType() const;
    Algorithm getAlgorithm() const;
    Format getFormat() const;
    const PYXBuffer& getKeyBlob() const;

    void setType(Type type);
    void setAlgorithm(Algorithm algorithm);
    void setFormat(Format format);
    // A new body with a copy of the viewed bytes; an empty view changes nothing.
    void setKeyBlob(const PYXASNCBuffer& blob);
    // Shares the buffer's bytes; an empty buffer empties the blob.
    void setKeyBlob(const PYXBuffer& blob);

    // The type, algorithm and format names, and for a token key its token
    // label and object id; never the blob of any other format. No line end
    // after the last item; the stream is flushed.
    virtual std::ostream& dump(std::ostream& out) const;

private:
    // Marks the blob sensitive when the key is private or secret.
    void protectBlob();

    PYXKRYKeyBody* m_body;
};

class PYX_EXPORT PYXKRYKeyPair {
public:
    PYXKRYKeyPair();
    PYXKRYKeyPair(const PYXKRYKey& publicKey, const PYXKRYKey& privateKey);
    PYXKRYKeyPair(const PYXKRYKeyPair& other);
    ~PYXKRYKeyPair();
    PYXKRYKeyPair& operator=(const PYXKRYKeyPair& other);

    const PYXKRYKey& getPublicKey() const;
    const PYXKRYKey& getPrivateKey() const;
    void setPublicKey(const PYXKRYKey& key);
    void setPrivateKey(const PYXKRYKey& key);

private:
    PYXKRYKeyPairBody* m_body;
};

#endif
