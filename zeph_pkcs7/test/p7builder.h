// The builder bound to an environment, and its parse in a form tests read.
#ifndef P7BUILDER_H
#define P7BUILDER_H

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "p7fixture.h"
#include "pyxasnutility.h"
#include "pyxzephsign.h"

namespace p7test {

inline PYXASNCBuffer viewOf(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

inline std::string textOf(const PYXASNCBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.current), b.remaining);
}

inline void setRow(PYXASNObjectID& oid, int row) {
    gss_OID r = ZEPHGetOID(row);
    oid.set_value(static_cast<const unsigned char*>(r->elements), r->length);
}

struct Bound {
    explicit Bound(const Env& env) {
        unsigned long h = env.handle();
        pki.setEnvHandle(&h);
        builder.setPKIInterface(&pki);
    }
    PYXZEPHGSSEnvPKI pki;
    PYXZEPHPKCS7Builder builder;
};

// A chain owning copies of the pieces.
struct Chain {
    explicit Chain(const std::vector<std::string>& pieces) {
        for (const std::string& p : pieces) {
            auto* b = new PYXASNBuffer();
            b->append(reinterpret_cast<const unsigned char*>(p.data()),
                      static_cast<std::uint32_t>(p.size()));
            chain.push_back(b);
        }
    }
    ~Chain() {
        for (PYXASNBuffer* b : chain)
            delete b;
    }
    PYXZEPHBufferChain chain;
};

struct Digest {
    explicit Digest(int row) { setRow(a.algorithm, row); }
    PYXASNAlgorithmID a;
};

struct Parsed {
    unsigned status = 0;
    bool hasOperation = false;
    unsigned operation = 0;
    int contentRow = -1, digestRow = -1;  // -1: none
    bool hasData = false;
    std::string data;
    std::vector<std::string> signers;  // each name's whole text
    std::tm time{};
};

inline int rowOf(const PYXASNAlgorithmID* a) {
    if (!a)
        return -1;
    PYXASNBuffer der;
    a->algorithm.get_value(der);
    for (int row = 0; row < ZEPH_OID_COUNT; ++row)
        if (ZEPHGetOID(row)->length == der.remaining &&
            std::memcmp(ZEPHGetOID(row)->elements, der.current, der.remaining) == 0)
            return row;
    return -2;
}

inline Parsed parse(PYXZEPHPKCS7Builder& builder, const std::string& token,
                    const std::string* detached = nullptr) {
    Chain chain({token});
    PYXZEPHProtectOperation* op = nullptr;
    PYXASNAlgorithmID* content = nullptr;
    PYXASNAlgorithmID* digest = nullptr;
    PYXASNBuffer* data = nullptr;
    PYXZEPHInternalNameSet* signers = nullptr;
    Parsed p;
    std::unique_ptr<PYXASNBuffer> sig;
    if (detached) {
        sig.reset(new PYXASNBuffer());
        sig->append(reinterpret_cast<const unsigned char*>(detached->data()),
                    static_cast<std::uint32_t>(detached->size()));
    }
    p.status = builder.parse(&chain.chain, sig.get(), op, content, digest, data, signers, p.time,
                             true);
    p.hasOperation = op != nullptr;
    p.operation = op ? op->getProtectOperation() : 0;
    p.contentRow = rowOf(content);
    p.digestRow = rowOf(digest);
    p.hasData = data != nullptr;
    if (data)
        p.data = textOf(*data);
    for (PYXZEPHInternalName* n = signers ? signers->GetMember(nullptr) : nullptr; n;
         n = signers->GetMember(n)) {
        gss_buffer_desc b = {0, nullptr};
        gss_OID type = nullptr;
        n->Display(&b, &type);
        p.signers.push_back(std::string(static_cast<const char*>(b.value), b.length));
        std::free(b.value);
    }
    if (signers) {
        signers->RemoveAllMembers();
        delete signers;
    }
    delete op;
    delete content;
    delete digest;
    delete data;
    return p;
}

}  // namespace p7test

#endif
