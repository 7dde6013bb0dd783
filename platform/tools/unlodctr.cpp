// unlodctr DRIVER: takes out the counter texts that lodctr installed for a driver.
#include <cstdio>

#include "platperf.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: unlodctr DRIVER\n");
        return 2;
    }
    std::string message;
    int rc = pyxplat::perf::unload_counter_texts(argv[1], &message);
    std::fprintf(rc ? stderr : stdout, "%s\n", message.c_str());
    return rc ? 1 : 0;
}
