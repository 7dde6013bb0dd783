// PYXValidator::create and the manager as the toolkit's callers use them:
// through libpyxcore.so, with a scripted library standing in for the path
// library beside it.
#include <gtest/gtest.h>

#include <string>

#include "probedir.h"
#include "testsupport.h"

namespace {

// The probe with the given library standing in for the path library
// (none: "").
class ValProbeDir {
public:
    explicit ValProbeDir(const std::string& pathLibrary)
        : dir_("pyxvalprobe", pathLibrary, "libpyxpathcheck.so") {}
    std::string run(const std::string& script, const std::string& args) const {
        std::string out;
        int status = pyxtest::run("PYXTEST_VALIDATOR_SCRIPT='" + script + "' '" +
                                      dir_.file("pyxvalprobe") + "' " + args + " 2>&1",
                                  &out);
        EXPECT_EQ(0, status) << args << "\n" << out;
        return out;
    }

private:
    pyxtest::ProbeDir dir_;
};

}  // namespace

TEST(PYXValidatorCreate, BindsThePathLibraryByEntryName) {
    struct Case {
        const char* name;
        const char* library;
        const char* script;
        const char* args;
        std::string expected;
    };
    const Case cases[] = {
        {"no path library", "", "", "create x509",
         "error 571011 pyx_load_library(pyxpathcheck.dll) returned error 126\n"},
        {"a library without the entry", "libpyxtestbeta.so", "", "create x509", "error 575006 \n"},
        {"a null answer", "libpyxtestvalidator.so", "null", "create x509",
         "entry PYXVALMethod::X509 1 1 0\n"
         "error 575006 Failed to create a native X509 validator.\n"},
        {"the library's own argument error", "libpyxtestvalidator.so", "badargs", "create pkix",
         "entry PYXVALMethod::PKIX 1 0 0\n"
         "error 571002 Invalid object passed through args\n"},
        {"a validator outlives its method", "libpyxtestvalidator.so", "575009", "create pkix",
         "entry PYXVALMethod::PKIX 1 0 0\nmade v0\nvalidator ScriptedValidator\n"
         "v0 validateCertificate 575009\nvalidateCertificate = 575009\ndeleted v0\n"},
    };
    for (const Case& c : cases) {
        ValProbeDir dir(c.library);
        std::string out = dir.run(c.script, c.args);
        // The beta library notes its unloading.
        std::size_t unload = out.find("unload beta\n");
        if (unload != std::string::npos)
            out.erase(unload, 12);
        EXPECT_EQ(c.expected, out) << c.name;
    }
}

TEST(PYXValidatorCreate, ManagerOverCreatedValidatorsAndItsDuplicate) {
    ValProbeDir dir("libpyxtestvalidator.so");
    struct Case {
        const char* name;
        const char* script;
        const char* args;
        std::string expected;
    };
    const std::string entry = "entry PYXVALMethod::X509 0 0 0\n";
    const Case cases[] = {
        {"empty set", "", "manager 0",
         "original validateCertificate = 575008\noriginal validateCertificateChain = 575008\n"
         "original buildCertificateChain = 575008 null\n"
         "copy validateCertificate = 575008\ncopy validateCertificateChain = 575008\n"
         "copy buildCertificateChain = 575008 null\ndelete copy\n"
         "original validateCertificate = 575008\noriginal validateCertificateChain = 575008\n"
         "original buildCertificateChain = 575008 null\ndelete original\n"},
        {"refused then accepted, duplicated", "575009,0", "manager 2",
         entry + "made v0\n" + entry +
             "made v1\n"
             "v0 validateCertificate 575009\nv1 validateCertificate 0\n"
             "original validateCertificate = 0\n"
             "v0 validateCertificateChain 575009\nv1 validateCertificateChain 0\n"
             "original validateCertificateChain = 0\n"
             "v0 buildCertificateChain 575009\nv1 buildCertificateChain 0\n"
             "original buildCertificateChain = 0 chain\n"
             "made v2 from v0\nmade v3 from v1\n"
             "v2 validateCertificate 575009\nv3 validateCertificate 0\ncopy validateCertificate = "
             "0\n"
             "v2 validateCertificateChain 575009\nv3 validateCertificateChain 0\n"
             "copy validateCertificateChain = 0\n"
             "v2 buildCertificateChain 575009\nv3 buildCertificateChain 0\n"
             "copy buildCertificateChain = 0 chain\n"
             "delete copy\ndeleted v2\ndeleted v3\n"
             "v0 validateCertificate 575009\nv1 validateCertificate 0\n"
             "original validateCertificate = 0\n"
             "v0 validateCertificateChain 575009\nv1 validateCertificateChain 0\n"
             "original validateCertificateChain = 0\n"
             "v0 buildCertificateChain 575009\nv1 buildCertificateChain 0\n"
             "original buildCertificateChain = 0 chain\n"
             "delete original\ndeleted v0\ndeleted v1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, dir.run(c.script, c.args)) << c.name;
}

TEST(PYXValidatorCreate, MethodWithNullsHasEmptySetsAndTheDefaultFactory) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run("'" + pyxtest::bin_dir() + "/pyxvalprobe' defaults 2>&1", &out));
    EXPECT_EQ("sets 0 0 0\ndefault factory yes\n", out);
}
