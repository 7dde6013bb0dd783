// Path validation on the road's key database: the CA is stored as trusted,
// the leaf validated through a validation manager over both validators.
//   valdemo <database base name> <CA certificate DER file> <leaf DER file>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"
#include "pyxvalidator.h"
#include "pyxvalmanager.h"

namespace {

std::string read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

std::string subject(const PYXASNx509Certificate& c) {
    PYXString text = PYXASNUtility::getRFC2253String(c.tbsCertificate.subject, false);
    return std::string(text.c_str(), text.length());
}

int run(const std::string& base, const std::string& caDER, const std::string& leafDER) {
    // The road's throwaway database, made by keydbdemo with this password.
    const std::string password = "demo";
    PYXDBConnectInfo::FILE info(base.c_str(), view(password), PYXDBConnectInfo::CONNECT_OPEN,
                                PYXDBConnectInfo::ACCESS_READWRITE, nullptr, ".kdb", ".rdb",
                                ".crl");
    std::unique_ptr<PYXDBManager> db(PYXDBManager::connectDB(info));
    PYXASNKeyRecord record;
    record.entry.select(1);
    PYXASNUtility::setDEREncoding(view(caDER), record.entry.certificate.inner);
    record.label.select(0);
    record.label.printableString.set_value_C("demo ca");
    record.flags.set_value(PYXASNKeyRecordFlags::TRUSTED);
    db->insertKey(record);

    PYXDBTrustPoints trust(*db, nullptr);
    PYXDBDataSource store(*db);
    PYXDataSourceSet trustSet, storeSet;
    trustSet.insert(&trust);
    storeSet.insert(&store);
    std::unique_ptr<PYXValidatorContainer> validators(new PYXValidatorContainer(1));
    {
        PYXVALMethod::X509 x509(&trustSet, &storeSet, &storeSet, nullptr);
        PYXVALMethod::PKIX pkix(&trustSet, &storeSet, &storeSet, nullptr);
        validators->getContainer().insert(PYXValidator::create(x509));
        validators->getContainer().insert(PYXValidator::create(pkix));
    }
    PYXVALManager manager(validators.release(), 1);

    PYXASNx509Certificate leaf;
    PYXASNUtility::setDEREncoding(view(leafDER), leaf);
    PYXRCPair<PYXASNCertificateContainer*> built = manager.buildCertificateChain(leaf, nullptr);
    std::unique_ptr<PYXASNCertificateContainer> path(built.value);
    std::string subjects;
    for (unsigned i = 0; path && i < path->size(); ++i)
        subjects += (i ? " > " : "") + subject(*(*path)[i]);
    std::printf("valdemo: %s validated through the manager: code %d, path %s\n",
                subject(leaf).c_str(), built.rc, path ? subjects.c_str() : "(none)");
    return built.rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: valdemo <database base name> <CA DER file> <leaf DER file>\n");
        return 2;
    }
    try {
        return run(argv[1], read_file(argv[2]), read_file(argv[3]));
    } catch (const PYXException& e) {
        std::fprintf(stderr, "valdemo: error %d %s\n", e.getError(), e.getMessage().c_str());
        return 1;
    }
}
