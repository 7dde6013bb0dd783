// Loads each library named on the command line, as the loader's callers do,
// and prints "<name>: <result> <answer>" (answer -1 when it did not load).
// Run in a process of its own so that the test chooses LD_LIBRARY_PATH and
// the current directory.
#include <cstdio>

#include "platlibrary.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        void* h = nullptr;
        int rc = pyxplat::load_library(argv[i], &h);
        int answer = -1;
        void* f = nullptr;
        if (rc == 0 && pyxplat::get_proc_address(h, "platform_testlib_answer", &f) == 0)
            answer = reinterpret_cast<int (*)()>(f)();
        std::printf("%s: %d %d\n", argv[i], rc, answer);
        if (rc == 0)
            pyxplat::free_library(h);
    }
    return 0;
}
