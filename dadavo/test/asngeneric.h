// A schema that reads any DER: a universal SEQUENCE or SET becomes a list of
// nodes, everything else an ANY that keeps its identifier and raw contents.
// Used by the tests, the fuzz target and the benchmark.
#ifndef ASNGENERIC_H
#define ASNGENERIC_H

#include "asnbase.h"

class ASNGenericNode : public PYXASNChoice {
public:
    // Deeper input is refused, as a caller's stack is not unlimited.
    static const int kMaxDepth = 64;

    PYXASNSequenceOf<ASNGenericNode> sequence;
    PYXASNSetOf<ASNGenericNode> set;
    PYXASNAny any;

    explicit ASNGenericNode(PYXASNSecurityType t = PYXASN_ORDINARY)
        : PYXASNChoice(t), sequence(t), set(t), any(t) {
        register_child(&sequence);
        register_child(&set);
        register_child(&any);
    }

    int read(PYXASNCBuffer& in) override {
        static thread_local int depth = 0;
        if (depth >= kMaxDepth)
            return ASN_INVALID_ENCODING;
        ++depth;
        int r = PYXASNChoice::read(in);
        --depth;
        return r;
    }
};

#endif
