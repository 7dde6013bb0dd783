// The error map and the engine guard.
#include <gtest/gtest.h>

#include <stdexcept>

#include "kmerrors.h"
#include "kmtestutil.h"

namespace {

struct MapCase {
    const char* name;
    int toolkitCode;
    int expected;
};

// The first and last code of every range, and the rows that stand out.
const MapCase kMapCases[] = {
    {"bad alloc", 571001, 71},
    {"invalid argument", 571002, 57},
    {"range exceeded", 571003, 1},
    {"not supported", 571004, 72},
    {"mutex create", 571005, 74},
    {"mutex lock", 571006, 56},
    {"mutex destroy", 571008, 56},
    {"thread create", 571009, 64},
    {"thread wait", 571010, 65},
    {"load library", 571011, 67},
    {"get function", 571012, 67},
    {"free library", 571013, 1},
    {"multiple instantiation", 571014, 69},
    {"invalid return value", 571015, 1},
    {"invalid data", 571016, 1},
    {"policy library", 572001, 24},
    {"policy not found", 572002, 24},
    {"impl library", 572003, 26},
    {"algorithm init", 572005, 26},
    {"algorithm not supported", 572006, 31},
    {"invalid key", 572007, 25},
    {"key init", 572008, 24},
    {"secret key gen", 572011, 24},
    {"digest", 572012, 29},
    {"keyed digest", 572013, 29},
    {"signature", 572014, 27},
    {"verification", 572015, 28},
    {"encryption", 572016, 24},
    {"decode", 572019, 24},
    {"db impl library", 574001, 6},
    {"db not opened", 574002, 11},
    {"db already opened", 574003, 7},
    {"db create", 574004, 8},
    {"db delete", 574005, 10},
    {"db open", 574006, 6},
    {"db close", 574007, 5},
    {"db read", 574008, 12},
    {"db write", 574009, 13},
    {"db lock", 574010, 1},
    {"db unlock", 574011, 1},
    {"query record", 574012, 70},
    {"delete record", 574015, 70},
    {"wrong password", 574016, 16},
    {"bad header", 574017, 16},
    {"corruption", 574018, 18},
    {"duplicate record id", 574019, 21},
    {"duplicate label", 574020, 21},
    {"duplicate unsigned crl", 574025, 21},
    {"key table", 574026, 70},
    {"crl table", 574028, 70},
    {"val unknown", 575001, 1},
    {"val asn", 575002, 2},
    {"val kry", 575003, 24},
    {"val db", 575004, 5},
    {"val dir", 575005, 1},
    {"val impl library", 575006, 34},
    {"no validator", 575008, 34},
    {"root not trusted", 575009, 1},
    {"no chain", 575010, 34},
    {"sigalg mismatch", 575011, 45},
    {"signature mismatch", 575012, 45},
    {"unique ids", 575013, 37},
    {"unknown version", 575015, 37},
    {"bad validity", 575016, 39},
    {"not yet valid", 575017, 39},
    {"expired", 575018, 40},
    {"critical extensions", 575019, 53},
    {"duplicate extensions", 575020, 36},
    {"dirnames", 575021, 34},
    {"key ids", 575023, 34},
    {"issuer alt name", 575024, 51},
    {"not ca", 575025, 44},
    {"path length with non-ca", 575026, 1},
    {"path length exceeded", 575027, 44},
    {"no sign auth", 575028, 43},
    {"non-ca signed", 575029, 44},
    {"subject alt name", 575030, 50},
    {"invalid chain", 575031, 34},
    {"revoked", 575032, 1},
    {"policy mappings", 575060, 1},
    {"directory family", 576001, 1},
    {"pkcs11 family", 577001, 1},
    {"pkcs11 second family", 577912, 1},
    {"asn no more data", 0x04E80001, 2},
    {"asn invalid encoding", 0x04E80004, 2},
    {"asn invalid parameter", 0x04E80005, 4},
    {"asn no memory", 0x04E80006, 2},
    {"asn pkcs12 version", 0x04E8001A, 2},
    {"after the asn codes", 0x04E8001B, 1},
    {"no error recorded", 0, 1},
    {"outside every family", 123456, 1},
    {"negative", -1, 1},
};

TEST(KMErrorMap, EveryRange) {
    for (const MapCase& c : kMapCases) {
        PYXException e("kmerrors_test", 1, c.toolkitCode, "");
        EXPECT_EQ(KMCMS_SetExceptionGlobals(e), c.expected) << c.name;
    }
}

TEST(KMErrorMap, TracesItselfAndTheException) {
    kmtest::TraceCapture trace;
    PYXDBException e("kmsource", 42, 574016, "refused");
    EXPECT_EQ(KMCMS_SetExceptionGlobals(e), 16);
    EXPECT_EQ(trace.ours(),
              (std::vector<std::string>{
                  "KMCMS_SetExceptionGlobals()",
                  "PYXDBException(PYXDB_ERR_INVALID_DB_PASSWORD), in kmsource[42]:  refused",
                  "KMCMS_SetExceptionGlobals()"}));
}

struct GuardCase {
    const char* name;
    void (*thrower)();
    int expected;
    int exceptionRecords;  // the guard's and the map's
};

const GuardCase kGuardCases[] = {
    {"duplicate label", [] { throw PYXDBException("g", 1, 574020, ""); }, 21, 2},
    {"wrong password", [] { throw PYXDBException("g", 1, 574016, ""); }, 16, 2},
    {"asn parameter", [] { throw PYXASNException("g", 1, 0x04E80005, ""); }, 4, 2},
    {"asn encoding", [] { throw PYXASNException("g", 1, 0x04E80004, ""); }, 2, 2},
    {"expired", [] { throw PYXVALException("g", 1, 575018, ""); }, 40, 2},
    {"revoked", [] { throw PYXVALException("g", 1, 575032, ""); }, 1, 2},
    {"general bad alloc", [] { throw PYXException("g", 1, 571001, ""); }, 71, 2},
    {"toolkit bad alloc", [] { throw PYXBadAlloc(); }, 71, 0},
    {"thrown handle code", [] { throw 92; }, 92, 0},
    {"thrown unsigned", [] { throw 93u; }, 1, 0},
    {"runtime error", [] { throw std::runtime_error("x"); }, 1, 0},
};

TEST(KMGuard, EachKindOfThrow) {
    for (const GuardCase& c : kGuardCases) {
        kmtest::TraceCapture trace;
        EXPECT_EQ(kmGuard([&] {
                      c.thrower();
                      return 0;
                  }),
                  c.expected)
            << c.name;
        int exceptions = 0;
        for (const coretest::TraceRecord& r : trace.records())
            exceptions += r.event == PYXTRACE_EXCEPTION;
        EXPECT_EQ(exceptions, c.exceptionRecords) << c.name;
    }
}

TEST(KMGuard, ResultOfTheBodyUnchanged) {
    EXPECT_EQ(kmGuard([] { return 0; }), 0);
    EXPECT_EQ(kmGuard([] { return 106; }), 106);
}

}  // namespace
