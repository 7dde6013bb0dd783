// Objects used through const from many threads at once: the first encoding,
// sort, comparison key, print or alternative that a const call makes is made
// once, and every thread sees what one thread alone would see.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asncrl.h"
#include "asntestutil.h"
#include "asntime.h"
#include "asnx500name.h"
#include "asnx509certificate.h"
#include "pkcstestutil.h"
#include "together.h"

using namespace asntest;

namespace {

const int kThreads = 16;
const int kRepetitions = 100;

template <class T>
std::unique_ptr<PYXASNObject> decoded(const std::string& input) {
    std::unique_ptr<T> o(new T());
    std::string in = input;
    PYXASNCBuffer v = view(in);
    EXPECT_EQ(0, o->read(v));
    return std::unique_ptr<PYXASNObject>(o.release());
}

template <class T>
std::unique_ptr<PYXASNObject> decoded_hex(const char* hexText) {
    return decoded<T>(bytes(hexText));
}

// Two objects decoded from the same bytes, shared by every thread.
struct Shared {
    std::unique_ptr<PYXASNObject> a, b;
};

std::string displayed(const PYXASNObject& o) {
    PYXASNBuffer out(PYXASN_ORDINARY);
    int r = o.display(out);
    return std::to_string(r) + ":" + str(out);
}

std::string compared(const PYXASNObject& a, const PYXASNObject& b) {
    return std::to_string(PYXASNObject::compare(a, b));
}

const PYXASNTBSCertificate& tbs(const PYXASNObject& cert) {
    return static_cast<const PYXASNx509Certificate&>(cert).tbsCertificate;
}

// Members in the reverse of their tags' order: the write order is a sort.
class TwoMemberSet : public PYXASNSet {
public:
    PYXASNInteger number;
    PYXASNBoolean flag;
    TwoMemberSet() {
        register_child(&number);
        register_child(&flag);
    }
};

class DefaultedFlag : public PYXASNSequence {
public:
    PYXASNBoolean flag;
    PYXASNInteger number;
    DefaultedFlag() {
        flag.set_default_value(false);
        register_child(&flag);
        register_child(&number);
    }
};

}  // namespace

TEST(AsnSharedObjects, ConstCallsFromManyThreadsSeeWhatOneThreadSees) {
    const std::string cert = pkcstest::data_file("record_cert.der");
    const std::string crl = pkcstest::data_file("record_crl.der");
    ASSERT_FALSE(cert.empty());
    ASSERT_FALSE(crl.empty());
    std::string name;
    {
        std::unique_ptr<PYXASNObject> c = decoded<PYXASNx509Certificate>(cert);
        name = der(tbs(*c).subject);
    }
    ASSERT_FALSE(name.empty());

    // What the threads share, made afresh for every repetition.
    enum Kind { CERTIFICATE, NAME, CRL, SET, BITS, DEFAULTED, TIME, KINDS };
    const std::function<std::unique_ptr<PYXASNObject>()> make[KINDS] = {
        [&] { return decoded<PYXASNx509Certificate>(cert); },
        [&] { return decoded<PYXASNx500Name>(name); },
        [&] { return decoded<PYXASNCertificateList>(crl); },
        [] { return decoded_hex<TwoMemberSet>("31 06 02 01 05 01 01 FF"); },
        [] { return decoded_hex<PYXASNNamedBits>("03 03 00 80 00"); },
        [] { return decoded_hex<DefaultedFlag>("30 06 01 01 00 02 01 07"); },
        [] {
            return decoded_hex<PYXASNMarritTime>("17 0D 32 30 30 31 30 32 30 33 30 34 30 35 5A");
        },
    };
    auto asName = [](const Shared& s, bool second = false) -> const PYXASNx500Name& {
        return static_cast<const PYXASNx500Name&>(second ? *s.b : *s.a);
    };

    // Calls on one object stand together, so that neighbouring threads make
    // different calls on it at once.
    struct Call {
        const char* name;
        Kind kind;
        std::function<std::string(const Shared&)> call;
    };
    const Call calls[] = {
        {"certificate written", CERTIFICATE, [](const Shared& s) { return hex(der(*s.a)); }},
        {"certificate compared", CERTIFICATE, [](const Shared& s) { return compared(*s.a, *s.b); }},
        {"certificate displayed", CERTIFICATE, [](const Shared& s) { return displayed(*s.a); }},
        {"certificate checked member by member", CERTIFICATE,
         [](const Shared& s) { return std::to_string(s.a->is_valid(true)); }},
        {"certificate subject against its issuer", CERTIFICATE,
         [](const Shared& s) {
             return std::to_string(PYXASNx500Name::compare(tbs(*s.a).subject, tbs(*s.a).issuer));
         }},
        {"certificate validity read", CERTIFICATE,
         [](const Shared& s) {
             std::time_t from = 0, to = 0;
             int r = tbs(*s.a).validity.notBefore.get_value(from);
             int q = tbs(*s.a).validity.notAfter.get_value(to);
             return std::to_string(r) + std::to_string(q) + ":" + std::to_string(from) + "-" +
                    std::to_string(to);
         }},
        {"name compared", NAME,
         [&](const Shared& s) {
             return std::to_string(PYXASNx500Name::compare(asName(s), asName(s, true)));
         }},
        {"name printed", NAME,
         [&](const Shared& s) {
             PYXASNBuffer out(PYXASN_ORDINARY);
             int r = asName(s).get_value_IA5(out);
             return std::to_string(r) + ":" + str(out);
         }},
        {"name written", NAME, [](const Shared& s) { return hex(der(*s.a)); }},
        {"name RDNs in write order", NAME,
         [&](const Shared& s) {
             std::string out;
             const PYXASNx500Name& n = asName(s);
             for (unsigned int i = 0; i < n.get_child_count(); ++i)
                 out += hex(der(*n.get_child(i)->get_child_sorted(0))) + ";";
             return out;
         }},
        {"CRL written", CRL, [](const Shared& s) { return hex(der(*s.a)); }},
        {"CRL compared", CRL, [](const Shared& s) { return compared(*s.a, *s.b); }},
        {"CRL displayed", CRL, [](const Shared& s) { return displayed(*s.a); }},
        {"SET written in tag order", SET, [](const Shared& s) { return hex(der(*s.a)); }},
        {"SET compared", SET, [](const Shared& s) { return compared(*s.a, *s.b); }},
        {"BER named bits written in DER form", BITS,
         [](const Shared& s) { return hex(der(*s.a)); }},
        {"BER named bits read", BITS,
         [](const Shared& s) {
             bool on = false;
             int r = static_cast<const PYXASNNamedBits&>(*s.a).get_bit(0, on);
             return std::to_string(r) + std::to_string(on);
         }},
        {"default written", DEFAULTED, [](const Shared& s) { return hex(der(*s.a)); }},
        {"default made on first use", DEFAULTED,
         [](const Shared& s) {
             return std::to_string(static_cast<const DefaultedFlag&>(*s.a).flag.is_default_value());
         }},
        {"time alternative made on first use", TIME,
         [](const Shared& s) {
             return std::to_string(
                 static_cast<const PYXASNMarritTime&>(*s.a).generalTime.is_present());
         }},
        {"time read", TIME,
         [](const Shared& s) {
             std::time_t v = 0;
             int r = static_cast<const PYXASNMarritTime&>(*s.a).get_value(v);
             return std::to_string(r) + ":" + std::to_string(v);
         }},
        {"time written", TIME, [](const Shared& s) { return hex(der(*s.a)); }},
    };
    const int n = static_cast<int>(sizeof calls / sizeof calls[0]);
    auto fresh = [&] {
        std::vector<Shared> shared;
        for (int k = 0; k < KINDS; ++k) shared.push_back(Shared{make[k](), make[k]()});
        return shared;
    };

    std::vector<std::string> expected;
    {
        std::vector<Shared> alone = fresh();
        for (const Call& c : calls) expected.push_back(c.call(alone[c.kind]));
    }
    for (int rep = 0; rep < kRepetitions; ++rep) {
        std::vector<Shared> shared = fresh();
        std::vector<std::vector<std::string>> seen(kThreads, std::vector<std::string>(n));
        together::run(kThreads, [&](int t) {
            // Twice each: the first call makes what the second reuses.
            for (int k = 0; k < n; ++k) {
                const Call& c = calls[(t + k) % n];
                seen[t][(t + k) % n] = c.call(shared[c.kind]) + "|" + c.call(shared[c.kind]);
            }
        });
        for (int t = 0; t < kThreads; ++t)
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(expected[k] + "|" + expected[k], seen[t][k])
                    << calls[k].name << ", thread " << t << ", repetition " << rep;
    }
}
