// Decodes one CRL of N entries (default 1 000 000) and reports its entry
// count: the peak resident memory of a run, as `/usr/bin/time -v` shows it,
// is what a decoded CRL of that size costs.
#include <cstdio>
#include <cstdlib>

#include "asncrl.h"
#include "crlgen.h"

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    crlgen::Bytes in = crlgen::make_crl(n);
    auto* list = new PYXASNCertificateList;
    PYXASNCBuffer v(in.data(), static_cast<std::uint32_t>(in.size()));
    int r = list->read(v);
    unsigned entries = list->tbsCertList.revokedCertificates.get_child_count();
    std::printf("CRL of %zu bytes: result %d, %u entries\n", in.size(), r, entries);
    delete list;
    return r == 0 && entries == static_cast<unsigned>(n) ? 0 : 1;
}
