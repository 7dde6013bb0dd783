// lodctr FILE.ini: installs the counter texts of a performance library.
#include <cstdio>

#include "platperf.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lodctr FILE.ini\n");
        return 2;
    }
    std::string message;
    int rc = pyxplat::perf::load_counter_texts(argv[1], &message);
    std::fprintf(rc ? stderr : stdout, "%s\n", message.c_str());
    return rc ? 1 : 0;
}
