// Prints the version blocks of the toolkit libraries, bound at load time:
// when one of them is missing the program does not start.
#include "kmsection.h"

extern "C" {
extern const char pyxsys_SCCSInfo[];
extern const char dadavo_SCCSInfo[];
extern const char pyxkrsw_SCCSInfo[];
extern const char pyxdbfl_SCCSInfo[];
extern const char pyxvaln_SCCSInfo[];
extern const char pyxdrld_SCCSInfo[];
extern const char pyxp11_SCCSInfo[];
extern const char pyxssl_SCCSInfo[];
extern const char pyxkm_SCCSInfo[];
extern const char pyxkjni_SCCSInfo[];
}

namespace {

struct Section {
    const char* heading;
    const char* block;
};

const Section kSections[] = {
    {"PYXBASE", pyxsys_SCCSInfo},      {"PYXCORE", dadavo_SCCSInfo},
    {"PYXSOFTCRYPT", pyxkrsw_SCCSInfo}, {"PYXKEYFILE", pyxdbfl_SCCSInfo},
    {"PYXPATHCHECK", pyxvaln_SCCSInfo}, {"PYXLDAPDIR", pyxdrld_SCCSInfo},
    {"PYXTOKEN", pyxp11_SCCSInfo},      {"PYXTLS", pyxssl_SCCSInfo},
    {"PYXKEYADMIN", pyxkm_SCCSInfo},    {"PYXKEYJNI", pyxkjni_SCCSInfo},
};

}  // namespace

int main() {
    for (const Section& s : kSections)
        kmtools::printSection(s.heading, s.block);
    return 0;
}
