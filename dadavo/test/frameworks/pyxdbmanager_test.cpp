// The key-database interface: connect information, connectDB through the
// library manager, and the index-key helpers.
#include "pyxdbmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkryalgorithm.h"
#include "scriptedfactory.h"
#include "testsupport.h"

namespace {

std::string str(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

class FixedRandom : public PYXKRYRandomDataGenAlgorithm {
public:
    explicit FixedRandom(std::string bytes) : m_bytes(std::move(bytes)) {}
    PYXBuffer generateRandomData(unsigned int length) override {
        return PYXBuffer(length, reinterpret_cast<const unsigned char*>(m_bytes.data()));
    }
    void updateSeed(const PYXASNCBuffer&) override {}

private:
    std::string m_bytes;
};

std::string der(const PYXASNObject& o) {
    return str(PYXASNUtility::getDEREncoding(o));
}

}  // namespace

TEST(PYXDBConnectInfo, ACopyOutlivesItsOriginalWithItsOwnFactory) {
    auto script = std::make_shared<coretest::FactoryScript>();
    coretest::ScriptedFactory factory(script);
    std::unique_ptr<PYXDBConnectInfo::FILE> copy;
    {
        PYXDBConnectInfo::FILE original("base", view("secret"), PYXDBConnectInfo::CONNECT_CREATE,
                                        PYXDBConnectInfo::ACCESS_READWRITE, &factory, ".kdb",
                                        ".rdb", ".crl");
        EXPECT_EQ(1, script->duplicates);
        copy.reset(new PYXDBConnectInfo::FILE(original));
        EXPECT_EQ(2, script->duplicates);
        EXPECT_NE(&original.getKRYAlgorithmFactory(), &copy->getKRYAlgorithmFactory());
    }
    EXPECT_EQ(2, script->live);  // the test's factory and the copy's own
    EXPECT_EQ("secret", str(copy->getLogicalDBPassword()));
    EXPECT_EQ(".crl", std::string(copy->getCRLFileExt().data(), copy->getCRLFileExt().length()));
    EXPECT_EQ(nullptr, copy->getKRYAlgorithmFactory().make_MD5_DigestAlgorithm());
    EXPECT_EQ(1, script->count("make_MD5_DigestAlgorithm"));
    std::unique_ptr<PYXDBConnectInfo::OBJECT> dup(copy->duplicate());
    EXPECT_TRUE(dup->isKindOf("PYXDBConnectInfo::FILE"));
    EXPECT_TRUE(dup->isKindOf("PYXDBConnectInfo::OBJECT"));
    EXPECT_EQ("PYXDBConnectInfo::FILE", std::string(dup->getInstanceName().c_str()));

    // Assignment replaces the factory with a duplicate of the source's.
    PYXDBConnectInfo::FILE target("other", view("x"), PYXDBConnectInfo::CONNECT_OPEN,
                                  PYXDBConnectInfo::ACCESS_READONLY, &factory, "", "", "");
    target = *copy;
    EXPECT_EQ("secret", str(target.getLogicalDBPassword()));
    EXPECT_EQ(PYXDBConnectInfo::ACCESS_READWRITE, target.getAccessMode());
    EXPECT_EQ(4, script->live);
    target.setLogicalDBPassword(view(""));
    EXPECT_EQ(0u, target.getLogicalDBPassword().getLength());
    EXPECT_EQ("secret", str(copy->getLogicalDBPassword()));
}

TEST(PYXDBUtility, DowncastsNameTheExpectedClass) {
    PYXASNPrintableString printable;
    try {
        PYXDBUtility::downcastLabelString(printable);
        ADD_FAILURE();
    } catch (const PYXDBException& e) {
        EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError());
        EXPECT_EQ("asnObj type does not match index type - PYXASNLabelString",
                  std::string(e.getMessage().c_str()));
    }
    PYXASNInteger integer;
    EXPECT_EQ(&integer, &PYXDBUtility::downcastInteger(integer));
    try {
        PYXDBUtility::downcastTBSCertList(integer);
        ADD_FAILURE();
    } catch (const PYXDBException& e) {
        EXPECT_EQ("asnObj type does not match index type - PYXASNTBSCertList",
                  std::string(e.getMessage().c_str()));
    }
}

TEST(PYXDBUtility, RecordIDsRoundTripAsUnsigned32Bit) {
    struct Case {
        std::uint32_t id;
        std::string der;
    };
    const Case cases[] = {
        {0, std::string("\x02\x01\x00", 3)},
        {1, std::string("\x02\x01\x01", 3)},
        {0x7F, std::string("\x02\x01\x7F", 3)},
        {0x80, std::string("\x02\x02\x00\x80", 4)},
        {0x7FFFFFFF, std::string("\x02\x04\x7F\xFF\xFF\xFF", 6)},
        {0xFFFFFFFE, std::string("\x02\x05\x00\xFF\xFF\xFF\xFE", 7)},
        {0xFFFFFFFF, std::string("\x02\x05\x00\xFF\xFF\xFF\xFF", 7)},
    };
    for (const Case& c : cases) {
        PYXASNInteger i;
        PYXDBUtility::recordIDToASN(c.id, i);
        EXPECT_EQ(pyxtest::hex(c.der), pyxtest::hex(der(i))) << c.id;
        PYXASNInteger back;
        PYXASNUtility::setDEREncoding(view(c.der), back);
        EXPECT_EQ(c.id, PYXDBUtility::asnToRecordID(back)) << c.id;
    }
    for (const std::string& bad :
         {std::string("\x02\x01\xFF", 3), std::string("\x02\x05\x01\x00\x00\x00\x00", 7),
          std::string("\x02\x06\x00\x01\x00\x00\x00\x00", 8)}) {
        PYXASNInteger i;
        PYXASNUtility::setDEREncoding(view(bad), i);
        try {
            PYXDBUtility::asnToRecordID(i);
            ADD_FAILURE() << pyxtest::hex(bad);
        } catch (const PYXASNException& e) {
            EXPECT_EQ(ASN_VALUE_OVERFLOW, e.getError());
        }
    }
}

TEST(PYXDBUtility, LabelsFromEitherAlternativeAndDefaultLabels) {
    PYXASNLabelString printable, visible;
    ASSERT_EQ(0, printable.select(0));
    ASSERT_EQ(0, printable.printableString.set_value_C("abc"));
    ASSERT_EQ(0, visible.select(1));
    ASSERT_EQ(0, visible.visibleString.set_value_C("abc"));
    EXPECT_EQ("abc", str(PYXDBUtility::asnToLabelBuffer(printable)));
    EXPECT_EQ(0, PYXDBUtility::asnToLabelBuffer(printable).compare(
                     PYXDBUtility::asnToLabelBuffer(visible)));

    struct Case {
        std::string random;
        std::string label;
    };
    const Case cases[] = {
        {std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8), "12"},
        {std::string(8, '\xFF'), "42949672954294967295"},
    };
    for (const Case& c : cases) {
        auto script = std::make_shared<coretest::FactoryScript>();
        script->answers["make_Default_RandomDataGenAlgorithm"] = [&] {
            return new FixedRandom(c.random);
        };
        coretest::ScriptedFactory factory(script);
        PYXASNLabelString label;
        PYXDBUtility::setDefaultLabel(label, &factory);
        EXPECT_EQ(1u, label.selected());
        EXPECT_EQ(c.label, std::string(PYXASNUtility::getAsString(label).c_str()));
    }
}

namespace {

// The probe and the two toolkit libraries copied alone, with whatever
// stands in for the file store in that directory.
struct ProbeDir {
    pyxtest::TempDir dir;
    explicit ProbeDir(const std::string& fileStore) {
        std::string cmd = "cd '" + dir.path() + "' && cp '" + pyxtest::bin_dir() +
                          "/pyxcoreprobe' '" + pyxtest::bin_dir() + "/libpyxbase.so' '" +
                          pyxtest::bin_dir() + "/libpyxcore.so' .";
        if (!fileStore.empty())
            cmd += " && cp '" + pyxtest::bin_dir() + "/" + fileStore + "' libpyxkeyfile.so";
        EXPECT_EQ(0, pyxtest::run(cmd));
    }
};

}  // namespace

TEST(PYXDBManager, ConnectDBBindsThroughTheLibraryManager) {
    struct Case {
        const char* name;
        const char* fileStore;
        const char* scenario;
        std::string expected;
    };
    const Case cases[] = {
        {"no file store library", "", "db",
         "connectDB: PYXException 571011 [pyx_load_library(pyxkeyfile.dll) returned error "
         "126]\n"},
        {"another entry name", "libpyxtestalpha.so", "db",
         "connectDB: PYXDBException 574001 []\nunload alpha\n"},
        {"an entry answering null", "", "db-null", "connectDB: PYXDBException 574001 []\n"},
    };
    for (const Case& c : cases) {
        ProbeDir probe(c.fileStore);
        std::string trace = probe.dir.file("p.trc");
        std::string out;
        EXPECT_EQ(0, pyxtest::run("'" + probe.dir.path() + "/pyxcoreprobe' binders " + c.scenario +
                                      " '" + trace + "' 0x8 2>&1",
                                  &out));
        EXPECT_EQ(c.expected, out) << c.name;
        std::string text = pyxtest::read_file(trace);
        EXPECT_NE(std::string::npos, text.find("connectDB")) << c.name;
    }
}
