// The PKCS #11 provider over a cryptoki library whose slot lists, object
// searches, attribute values and signatures come from the input: listing
// certificates, the three certificate queries and a signature with a token
// key must neither crash, read out of bounds nor loop without end.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "asnx500name.h"
#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxpkcs11.h"
#include "pyxtokenglobal.h"

extern "C" void fakecryptoki_set_input(const std::uint8_t* data, std::size_t size);

namespace {

void run() {
    PYXPKCS11ConnectInfo info;
    info.setDLLName(PYXConstString(FAKE_CRYPTOKI_PATH));
    std::unique_ptr<PYXPKCS11Manager> manager(
        static_cast<PYXPKCS11Manager*>(pyxtoken::libraryFunction(&info)));
    manager->getManufacturer();
    std::vector<std::uint32_t> slots = manager->getSlotList();
    if (slots.empty())
        return;
    std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(slots[0]));
    PYXString label = slot->getLabel();
    try {
        std::unique_ptr<PYXSlotManager::Iterator> it(slot->getCertIterator());
        while (std::unique_ptr<PYXCertItem> item{slot->getNextCertItem(*it)})
            item->getCertificateDER();
    } catch (const PYXException&) {
    }
    PYXASNx500Name name;
    PYXASNUtility::setRFC2253CName(name, "CN=fuzz", false);
    PYXASNSubjectPublicKeyInfo spki;
    const PYXASNObject* keys[] = {&name, &name, &spki};
    for (int index = 0; index < 3; ++index) {
        try {
            delete slot->getItem(static_cast<PYXSlotManager::CertMultiIndex>(index),
                                 *keys[index]);
        } catch (const PYXException&) {
        }
    }
    slot->login(PYXBuffer(4, reinterpret_cast<const unsigned char*>("1234")));
    std::unique_ptr<PYXKRYAlgorithmFactory> factory(slot->getPYXKRYAlgorithmFactory());
    slot.reset();
    manager.reset();
    unsigned char id = 1;
    PYXPKCS11ASNKeyRecord record(label, PYXBuffer(1, &id));
    PYXKRYKey key(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RSA, PYXKRYKey::FORMAT_PKCS11,
                  record.getBuffer().get());
    std::unique_ptr<PYXKRYSignatureAlgorithm> s(factory->make_SHA1WithRSA_SignatureAlgorithm(key));
    if (s) {
        unsigned char msg[] = {'a', 'b', 'c'};
        s->signData(PYXASNCBuffer(msg, 3));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fakecryptoki_set_input(data, size);
    try {
        run();
    } catch (const PYXException&) {
    }
    fakecryptoki_set_input(nullptr, 0);
    return 0;
}
