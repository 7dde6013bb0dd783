#include "zephenvfixture.h"

#include "pyxdbmanager.h"
#include "pyxkryutility.h"
#include "testsupport.h"

namespace zephenvtest {

Keyrings& Keyrings::get() {
    // Destroyed at exit, which removes its directory.
    static Keyrings made;
    return made;
}

Keyrings::Keyrings() {
    using valtest::CertSpec;
    const std::string ca = "basicConstraints=critical,CA:true\nkeyUsage=keyCertSign,cRLSign";
    pki.issue(CertSpec{"root", "/CN=Zeph Root/O=Zeph", "", 1024, "20200101000000Z",
                       "20400101000000Z", "", "sha1", ""});
    pki.issue(CertSpec{"inter", "/CN=Zeph Intermediate/O=Zeph", "root", 1024, "20200101000000Z",
                       "20400101000000Z", ca, "sha1", ""});
    struct Leaf {
        const char* name;
        const char* usage;
    } leaves[] = {
        {"signer", "keyUsage=digitalSignature"}, {"nonrep", "keyUsage=nonRepudiation"},
        {"kenc", "keyUsage=keyEncipherment"},    {"denc", "keyUsage=dataEncipherment"},
        {"plain", ""},                           {"peer", "keyUsage=digitalSignature"},
    };
    for (const Leaf& l : leaves)
        pki.issue(CertSpec{l.name, std::string("/CN=Zeph ") + l.name + "/O=Zeph", "inter", 1024,
                           "20200101000000Z", "20400101000000Z", l.usage, "sha1", ""});
    pki.issue(CertSpec{"otherca", "/CN=Other Root", "", 1024, "20200101000000Z",
                       "20400101000000Z", "", "sha1", ""});
    pki.issue(CertSpec{"stranger", "/CN=Zeph Stranger/O=Zeph", "otherca", 1024,
                       "20200101000000Z", "20400101000000Z", "keyUsage=digitalSignature", "sha1",
                       ""});
    std::string all = "root:root.pem::t inter:inter.pem::t";
    for (const char* n : {"signer", "nonrep", "kenc", "denc", "plain"})
        all += std::string(" ") + n + ":" + n + ".pem:" + n + ".key:-";
    all += " peer:peer.pem::-";
    kdbmake("keys.kdb " + std::string(kPassword) + " " + all);
    kdbmake("certs.kdb " + std::string(kPassword) + " root:root.pem::t inter:inter.pem::t " +
            "peer:peer.pem::-");
    kdbmake("kenc.kdb " + std::string(kPassword) + " root:root.pem::t inter:inter.pem::t " +
            "kenc:kenc.pem:kenc.key:-");
    kdbmake("--stash keys.sth " + std::string(kPassword));
    kdbmake("short.kdb " + std::string(kPassword) + " kenc:kenc.pem:kenc.key:-");
    pyxtest::write_file(path("short.sth"), std::string(128, 'x'));
}

void Keyrings::kdbmake(const std::string& arguments) const {
    valtest::sh("cd " + pki.dir() + " && " + pyxtest::bin_dir() + "/kdbmake " + arguments);
}

std::unique_ptr<PYXASNKeyRecordContainer> Keyrings::records(const std::string& kdb) const {
    std::string base = path(kdb);
    base.resize(base.size() - 4);
    PYXBuffer password = PYXKRYUtility::getPasswordAsBuffer(kPassword);
    PYXDBConnectInfo::FILE info(base.c_str(), password.get(), PYXDBConnectInfo::CONNECT_OPEN,
                                PYXDBConnectInfo::ACCESS_READONLY, nullptr, ".kdb", ".rdb",
                                ".crl");
    std::unique_ptr<PYXDBManager> db(PYXDBManager::connectDB(info));
    auto out = std::make_unique<PYXASNKeyRecordContainer>(1);
    std::unique_ptr<PYXDBIterator> it(db->getKeyIterator());
    while (PYXASNKeyRecord* r = db->getKeyNextRecord(*it))
        out->push_back(r);
    return out;
}

}  // namespace zephenvtest
