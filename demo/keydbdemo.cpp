// The key database of the road: created through connectDB with the built-in
// roots stored as trusted, reopened read-only, and asked for its trust points.
//   keydbdemo <database base name> <root certificate DER file>...
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"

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

PYXDBManager* connect(const std::string& base, const std::string& password,
                      PYXDBConnectInfo::ConnectType type, PYXDBConnectInfo::AccessMode mode) {
    PYXDBConnectInfo::FILE info(base.c_str(), view(password), type, mode, nullptr, ".kdb", ".rdb",
                                ".crl");
    return PYXDBManager::connectDB(info);
}

long file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

int run(const std::string& base, const std::vector<std::string>& roots) {
    // A throwaway database of the demo's own; the password is not a secret here.
    const std::string password = "demo";
    std::vector<std::unique_ptr<PYXASNx509Certificate>> certs;
    {
        std::unique_ptr<PYXDBManager> db(connect(base, password, PYXDBConnectInfo::CONNECT_CREATE,
                                                 PYXDBConnectInfo::ACCESS_READWRITE));
        int n = 0;
        for (const std::string& der : roots) {
            PYXASNKeyRecord record;
            record.entry.select(1);
            PYXASNUtility::setDEREncoding(view(der), record.entry.certificate.inner);
            record.label.select(0);
            record.label.printableString.set_value_C(("root " + std::to_string(++n)).c_str());
            record.flags.set_value(PYXASNKeyRecordFlags::TRUSTED);
            db->insertKey(record);
            certs.emplace_back(new PYXASNx509Certificate());
            PYXASNUtility::setDEREncoding(view(der), *certs.back());
        }
        std::printf("keydb: created %s.kdb with %zu trusted roots through connectDB\n",
                    base.c_str(), roots.size());
    }
    std::unique_ptr<PYXDBManager> db(
        connect(base, password, PYXDBConnectInfo::CONNECT_OPEN, PYXDBConnectInfo::ACCESS_READONLY));
    std::printf("keydb: reopened read-only: .kdb %ld bytes, .rdb %ld bytes, .crl %ld bytes\n",
                file_size(base + ".kdb"), file_size(base + ".rdb"), file_size(base + ".crl"));
    PYXDBTrustPoints trust(*db, nullptr);
    unsigned points = 0;
    for (const auto& cert : certs) {
        std::unique_ptr<PYXASNCertificateContainer> found(
            trust.getCACertificates(cert->tbsCertificate.subject));
        points += found->size();
    }
    std::printf("keydb: %u trust points (self-signatures verified by the software provider)\n",
                points);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: keydbdemo <database base name> <root DER file>...\n");
        return 2;
    }
    std::vector<std::string> roots;
    for (int i = 2; i < argc; ++i) roots.push_back(read_file(argv[i]));
    try {
        return run(argv[1], roots);
    } catch (const PYXException& e) {
        std::fprintf(stderr, "keydbdemo: error %d %s\n", e.getError(), e.getMessage().c_str());
        return 1;
    }
}
