// What libpyxcore.so shows its callers.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "testsupport.h"

TEST(PyxCoreExports, ClassesThatCrossLibrariesAndTheVersionBlock) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run("nm -D --defined-only -C '" + pyxtest::bin_dir() + "/libpyxcore.so'",
                              &out));
    const char* expected[] = {
        "typeinfo for PYXException",
        "typeinfo for PYXASNException",
        "typeinfo for PYXKRYException",
        "typeinfo for PYXDBException",
        "typeinfo for PYXVALException",
        "typeinfo for PYXDIRException",
        "typeinfo for PYXPKCS11Exception",
        "typeinfo for PYXBadAlloc",
        "typeinfo for PYXLengthError",
        "typeinfo for PYXOutOfRange",
        "typeinfo for PYXKRYAlgorithmFactory",
        "typeinfo for PYXKRYAttachInfo::OBJECT",
        "typeinfo for PYXKRYAttachInfo::SOFTWARE",
        "typeinfo for PYXKRYAttachInfo::PKCS11",
        "typeinfo for PYXKRYAttachInfo::CDSA_CSP",
        "typeinfo for PYXKRYAttachInfo::ORVO_SOFTWARE_CSP",
        "typeinfo for PYXKRYKey",
        "typeinfo for PYXKeyItem",
        "typeinfo for PYXCertItem",
        "typeinfo for PYXKeyCertItem",
        "typeinfo for PYXKeyItemContainer",
        "typeinfo for PYXCertItemContainer",
        "typeinfo for PYXKeyCertItemContainer",
        "typeinfo for PYXPKCS11ConnectInfo",
        "typeinfo for PYXPKCS11Manager",
        "typeinfo for PYXSlotManager",
        "typeinfo for PYXSlotManager::Iterator",
        "typeinfo for PYXPKCS11ASNKeyRecord",
        "typeinfo for PYXDIRConnectInfo::OBJECT",
        "typeinfo for PYXDIRConnectInfo::LDAP",
        "typeinfo for PYXDIRManager",
        "PYXPKCS11Manager::connectPKCS11(PYXString const&)",
        "PYXDIRManager::connectDIR(PYXDIRConnectInfo::LDAP const&)",
        "PYXTrace::s_defaultTracePtr",
        "PYXTrace::defaultFileSize",
        "PYXTrace::defaultFileCount",
        "pyxasn_GetType",
        "pyxasn_GetLength",
        "pyxasn_GetBitstringValue",
        "pyxasn_GetOctetstringValue",
        "dadavo_SCCSInfo",
        "dadavo_Copyright",
    };
    for (const char* name : expected)
        EXPECT_NE(std::string::npos, out.find(std::string(" ") + name + "\n")) << name;
}

TEST(PyxCoreExports, VersionBlockHasTheLayoutOfTheSystemLibrarys) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run("'" + pyxtest::bin_dir() + "/pyxcoreprobe' version", &out));
    const char* fields[] = {"CompanyName",    "LegalTrademarks", "FileDescription",  "FileVersion",
                            "InternalName",   "LegalCopyright",  "OriginalFilename", "ProductName",
                            "ProductVersion", "ProductInfo",     "SourceLevels"};
    std::istringstream in(out);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        ASSERT_LT(n, 11u) << line;
        std::string head = std::string("@(#)") + fields[n] + ":";
        EXPECT_EQ(head, line.substr(0, head.size()));
        ASSERT_GT(line.size(), 22u) << line;
        EXPECT_EQ(' ', line[21]) << line;
        EXPECT_NE(' ', line[22]) << "the value starts at character 23: " << line;
        ++n;
    }
    EXPECT_EQ(11u, n);
    EXPECT_NE(std::string::npos, out.find("@(#)OriginalFilename: libpyxcore.so\n"));
}
