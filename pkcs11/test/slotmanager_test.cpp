// The entry, the manager and the slot manager over a SoftHSM2 token.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxtrace.h"
#include "heapwatch.h"
#include "pyxlibrarymanager.h"
#include "pyxstoreitems.h"
#include "tokentestutil.h"

using namespace tokentest;

namespace {

// Not a PYXPKCS11ConnectInfo, but tested by name the same way (its first
// virtual slot is the class test, as there).
class OtherInfo {
public:
    virtual bool isKindOf(const PYXString& name) const { return name == "OtherInfo"; }
};

PYXLibraryEntry entry() {
    return PYXLibraryManager::loadLibrary("pyxpkcs11", "pyxtoken.dll");
}

std::unique_ptr<PYXASNx509Certificate> certificate(const std::string& derFile) {
    std::string der = pyxtest::read_file(derFile);
    std::unique_ptr<PYXASNx509Certificate> cert(new PYXASNx509Certificate());
    PYXASNUtility::setDEREncoding(buffer_of(der).get(), *cert);
    return cert;
}

std::string label_of(const PYXCertItem& item) {
    PYXASNUTF8String label;
    item.getLabel(label);
    PYXASNBuffer out;
    label.get_value_UTF8(out);
    return std::string(reinterpret_cast<const char*>(out.current), out.remaining);
}

}  // namespace

TEST(Entry, ConnectGivesAManagerOfTheLibrary) {
    SoftToken token;
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    ASSERT_TRUE(manager);
    EXPECT_STREQ("PKCS11Manager", manager->getInstanceName().c_str());
    EXPECT_TRUE(manager->isKindOf("PYXPKCS11Manager"));
    EXPECT_STREQ(kSoftHSM, manager->getDllName().c_str());
}

TEST(Entry, RefusesWhatIsNotAConnectInfoOrNotACryptokiLibrary) {
    SoftToken token;
    PYXLibraryEntry f = entry();
    ASSERT_TRUE(f);
    OtherInfo other;
    struct Case {
        const char* name;
        std::function<void()> call;
        int code;
        const char* message;
    } cases[] = {
        {"null argument", [&] { f(nullptr); }, 571002, "args cannot be NULL"},
        {"foreign class", [&] { f(&other); }, 571002, "args is invalid"},
        {"missing file", [] { connect_to("/nonexistent/libnothing.so"); }, 577003, nullptr},
        {"no C_GetFunctionList", [] { connect_to("libpyxbase.so"); }, 577003, nullptr},
    };
    for (const Case& c : cases) {
        Raised r = raised(c.call);
        EXPECT_EQ(c.code, r.code) << c.name << ": " << r.message;
        EXPECT_EQ("PYXPKCS11Exception", r.kind) << c.name;
        if (c.message) {
            EXPECT_EQ(c.message, r.message) << c.name;
        }
    }
}

TEST(Manager, ListsTheTokenSlotAndDescribesTheLibrary) {
    SoftToken token;
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    std::vector<std::uint32_t> slots = manager->getSlotList();
    std::uint32_t id = slot_of(*manager, token.label());
    EXPECT_NE(0u, id);
    EXPECT_NE(slots.end(), std::find(slots.begin(), slots.end(), id));
    EXPECT_EQ(slots.size(), manager->getSlotCount());
    // p11tool shows the same texts of the library.
    std::string listing = must_run(std::string("p11tool --provider ") + kSoftHSM +
                                   " --list-tokens");
    EXPECT_STREQ("SoftHSM", manager->getManufacturer().c_str());
    EXPECT_STREQ("Implementation of PKCS11", manager->getLibraryDescription().c_str());
    EXPECT_NE(std::string::npos, listing.find("SoftHSM")) << listing;
    EXPECT_EQ(0, std::strncmp("cryptoki 2.", manager->getVersion().c_str(), 11))
        << manager->getVersion().c_str();
}

TEST(Manager, RefusesAnUnknownSlotId) {
    SoftToken token;
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    std::vector<std::uint32_t> slots = manager->getSlotList();
    std::uint32_t unknown = 7;
    while (std::find(slots.begin(), slots.end(), unknown) != slots.end())
        ++unknown;
    Raised r = raised([&] { delete manager->getSlotManager(unknown); });
    EXPECT_EQ(571002, r.code);
    EXPECT_EQ("Invalid Slot Id", r.message);
    EXPECT_EQ("PYXPKCS11Exception", r.kind);
}

TEST(Manager, ADuplicateWorksAfterTheOriginalIsDeleted) {
    SoftToken token;
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    std::uint32_t id = slot_of(*manager, token.label());
    std::unique_ptr<PYXPKCS11Manager> copy(manager->duplicate());
    manager.reset();
    std::unique_ptr<PYXSlotManager> slot(copy->getSlotManager(id));
    EXPECT_STREQ(token.label().c_str(), slot->getLabel().c_str());
    EXPECT_STREQ("SlotManager", slot->getInstanceName().c_str());
    EXPECT_TRUE(slot->isKindOf("PYXSlotManager"));
    EXPECT_TRUE(slot->isTokenPresent());
    EXPECT_TRUE(slot->isLogInRequired());
    EXPECT_FALSE(slot->isReadOnly());
}

TEST(Login, AWrongPinIsRefusedWithTheCallAndItsReturnValue) {
    SoftToken token;
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(slot_of(*manager, token.label())));
    Raised r = raised([&] { slot->login(buffer_of("9999")); });
    EXPECT_EQ(577904, r.code);
    EXPECT_EQ("C_Login() returned error 160 -- (CKR_PIN_INCORRECT)", r.message);
    EXPECT_EQ(-1, raised([&] { slot->login(buffer_of(kPin)); }).code);
    EXPECT_EQ(-1, raised([&] { slot->login(buffer_of(kPin)); }).code) << "second login";
    std::unique_ptr<PYXSlotManager> other(slot->duplicate());
    EXPECT_EQ(-1, raised([&] { other->login(buffer_of(kPin)); }).code) << "already logged in";
    EXPECT_EQ(-1, raised([&] { slot->logout(); }).code);
}

TEST(Certificates, TheThreeIndexesAnswerTheTokenCertificates) {
    SoftToken token;
    token.addKey("one", "01", "/CN=one", "first");
    token.addKey("two", "02", "/CN=two/O=pyx", "second");
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(slot_of(*manager, token.label())));
    slot->login(buffer_of(kPin));
    std::unique_ptr<PYXASNx509Certificate> one = certificate(token.file("one.cert.der"));
    std::unique_ptr<PYXASNx509Certificate> two = certificate(token.file("two.cert.der"));
    std::string listing = must_run(std::string("GNUTLS_PIN=") + kPin + " p11tool --provider " +
                                   kSoftHSM + " --list-all --login \"pkcs11:token=" +
                                   token.label() + "\"");
    struct Case {
        const char* name;
        PYXSlotManager::CertMultiIndex index;
        const PYXASNObject* key;
        std::vector<std::string> ders;
    } cases[] = {
        {"every certificate", PYXSlotManager::CERT_ALL, one.get(),
         {pyxtest::read_file(token.file("one.cert.der")),
          pyxtest::read_file(token.file("two.cert.der"))}},
        {"subject of two", PYXSlotManager::CERT_SUBJECT_NAME, &two->tbsCertificate.subject,
         {pyxtest::read_file(token.file("two.cert.der"))}},
        {"key of one", PYXSlotManager::CERT_SUBJECT_PUBLIC_KEY_INFO,
         &one->tbsCertificate.subjectPublicKeyInfo, {pyxtest::read_file(token.file("one.cert.der"))}},
        {"subject of none", PYXSlotManager::CERT_SUBJECT_NAME, &one->tbsCertificate.issuer, {}},
    };
    // The issuer of a self-signed certificate is its subject: make a name nobody has.
    PYXASNx500Name nobody;
    PYXASNUtility::setRFC2253CName(nobody, "CN=nobody", false);
    cases[3].key = &nobody;
    for (const Case& c : cases) {
        std::unique_ptr<PYXCertItemContainer> items(slot->getItem(c.index, *c.key));
        ASSERT_TRUE(items) << c.name;
        std::vector<std::string> got;
        for (unsigned i = 0; i < items->size(); ++i) {
            got.push_back(bytes_of((*items)[i]->getCertificateDER()));
            std::string label = label_of(*(*items)[i]);
            EXPECT_TRUE(label == "first" || label == "second") << c.name << ": " << label;
            EXPECT_NE(std::string::npos, listing.find("Label: " + label)) << listing;
        }
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.ders;
        std::sort(want.begin(), want.end());
        EXPECT_TRUE(want == got) << c.name << ": " << got.size() << " answers";
        EXPECT_EQ(want.size(), slot->getItemCount(c.index, *c.key)) << c.name;
    }
    std::unique_ptr<PYXSlotManager::Iterator> it(slot->getCertIterator());
    int walked = 0;
    while (std::unique_ptr<PYXCertItem> item{slot->getNextCertItem(*it)})
        ++walked;
    EXPECT_EQ(2, walked);
}

TEST(SlotManager, RefusesTheOperationsItDoesNotSupport) {
    SoftToken token;
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    std::unique_ptr<PYXSlotManager> s(manager->getSlotManager(slot_of(*manager, token.label())));
    PYXASNNull key;
    PYXKRYKey k;
    PYXASNUTF8String label;
    label.set_value_UTF8("x");
    PYXKeyItem keyItem(k, label);
    PYXCertItem certItem(PYXBuffer(), label);
    PYXKeyCertItem keyCertItem(k, PYXBuffer(), label);
    std::unique_ptr<PYXSlotManager::Iterator> it(s->getCertIterator());
    struct Case {
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"getKeyIterator is not supported.", [&] { s->getKeyIterator(); }},
        {"getKeyCertIterator is not supported.", [&] { s->getKeyCertIterator(); }},
        {"getNextKeyItem is not supported.", [&] { s->getNextKeyItem(*it); }},
        {"getNextKeyCertItem is not supported.", [&] { s->getNextKeyCertItem(*it); }},
        {"getItem is not supported.", [&] { s->getItem(PYXSlotManager::KEYCERT_LABEL, key); }},
        {"getItem is not supported.", [&] { s->getItem(PYXSlotManager::CERT_LABEL, key); }},
        {"getItem is not supported.", [&] { s->getItem(PYXSlotManager::KEY_LABEL, key); }},
        {"getItem is not supported.", [&] { s->getItem(PYXSlotManager::KEYCERT_ALL, key); }},
        {"getItems is not supported.", [&] { s->getItems(PYXSlotManager::KEY_ALL, key); }},
        {"getItemCount is not supported.",
         [&] { s->getItemCount(PYXSlotManager::KEYCERT_ALL, key); }},
        {"getItemCount is not supported.", [&] { s->getItemCount(PYXSlotManager::KEY_ALL, key); }},
        {"insertItem is not supported.", [&] { s->insertItem(keyCertItem); }},
        {"insertItem is not supported.", [&] { s->insertItem(certItem); }},
        {"insertItem is not supported.", [&] { s->insertItem(keyItem); }},
        {"updateItem is not supported.", [&] { s->updateItem(keyCertItem, keyCertItem); }},
        {"updateItem is not supported.", [&] { s->updateItem(certItem, certItem); }},
        {"updateItem is not supported.", [&] { s->updateItem(keyItem, keyItem); }},
        {"deleteItem is not supported.", [&] { s->deleteItem(PYXSlotManager::KEYCERT_LABEL, key); }},
        {"deleteItem is not supported.", [&] { s->deleteItem(PYXSlotManager::CERT_LABEL, key); }},
        {"deleteItem is not supported.", [&] { s->deleteItem(PYXSlotManager::KEY_LABEL, key); }},
        {"deleteItem is not supported.", [&] { s->deleteItem(keyCertItem); }},
        {"deleteItem is not supported.", [&] { s->deleteItem(certItem); }},
        {"deleteItem is not supported.", [&] { s->deleteItem(keyItem); }},
        {"deleteItems is not supported.",
         [&] { s->deleteItems(PYXSlotManager::KEYCERT_ALL, key, true); }},
        {"deleteItems is not supported.",
         [&] { s->deleteItems(PYXSlotManager::CERT_ALL, key, true); }},
        {"deleteItems is not supported.",
         [&] { s->deleteItems(PYXSlotManager::KEY_ALL, key, false); }},
        {"generateRSAKeyPair is not supported.", [&] { s->generateRSAKeyPair(1024); }},
        {"generateDSAKeyPair is not supported.", [&] { s->generateDSAKeyPair(1024); }},
        {"setPassword is not supported.",
         [&] { s->setPassword(buffer_of(kPin), buffer_of("4321")); }},
        {"setSessionType is not supported.",
         [&] { s->setSessionType(PYXSlotManager::SESSION_READ_ONLY); }},
    };
    for (const Case& c : cases) {
        Raised r = raised(c.call);
        EXPECT_EQ(571004, r.code) << c.message;
        EXPECT_EQ(c.message, r.message);
        EXPECT_EQ("PYXPKCS11Exception", r.kind) << c.message;
    }
}

TEST(Certificates, ADataSourceOverTheSlotAnswersTheTokenCertificate) {
    SoftToken token;
    token.addKey("one", "01", "/CN=one", "first");
    token.addKey("two", "02", "/CN=two", "second");
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(slot_of(*manager, token.label())));
    slot->login(buffer_of(kPin));
    PYXPKCS11DataSource source(slot.release());
    std::unique_ptr<PYXASNx509Certificate> two = certificate(token.file("two.cert.der"));
    std::unique_ptr<PYXASNCertificateContainer> found(
        source.getCACertificates(two->tbsCertificate.subject));
    ASSERT_TRUE(found);
    ASSERT_EQ(1u, found->size());
    EXPECT_EQ(pyxtest::hex(pyxtest::read_file(token.file("two.cert.der"))),
              pyxtest::hex(bytes_of(PYXASNUtility::getDEREncoding(*(*found)[0]))));
}

TEST(Login, ThePinIsWipedAndNeverTraced) {
    SoftToken token;
    pyxtest::TempDir traceDir;
    std::string traceFile = traceDir.file("token.trace");
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(slot_of(*manager, token.label())));
    ASSERT_TRUE(PYXTrace::globalTrace().turnOn(0, 0xFFFFFFFFUL, 0xFFFFFFFFUL, traceFile.c_str(),
                                               1 << 20, 1));
    std::vector<std::string> freed;
    {
        HeapWatch watch;
        {
            PYXBuffer pin = buffer_of(kPin);
            pin.setSensitiveData();
            EXPECT_EQ(-1, raised([&] { slot->login(pin); }).code);
            PYXBuffer wrong = buffer_of("4321");
            wrong.setSensitiveData();
            std::unique_ptr<PYXSlotManager> other(slot->duplicate());
            Raised r = raised([&] { other->login(wrong); });
            EXPECT_EQ(std::string::npos, r.message.find("4321")) << r.message;
        }
        freed = watch.freed();
    }
    PYXTrace::globalTrace().turnOff();
    bool wiped = false;
    for (const std::string& block : freed) {
        EXPECT_EQ(std::string::npos, block.find(kPin)) << pyxtest::hex(block);
        EXPECT_EQ(std::string::npos, block.find("4321")) << pyxtest::hex(block);
        if (block.size() >= 4 && block.find_first_not_of('\0') == std::string::npos)
            wiped = true;
    }
    EXPECT_TRUE(wiped) << "no zeroed block among " << freed.size();
    std::string trace = pyxtest::read_file(traceFile);
    EXPECT_NE(std::string::npos, trace.find("SlotManager::login"));
    EXPECT_EQ(std::string::npos, trace.find(kPin));
    EXPECT_EQ(std::string::npos, trace.find("4321"));
}
