// A library that notes its unloading in the file $PYX_TEST_UNLOAD_LOG, so a
// test can see the order in which libraries are freed.
#include <cstdio>
#include <cstdlib>

namespace {

struct Recorder {
    ~Recorder() {
        const char* log = std::getenv("PYX_TEST_UNLOAD_LOG");
        if (!log)
            return;
        if (std::FILE* f = std::fopen(log, "a")) {
            std::fputs(RECORDER_NAME "\n", f);
            std::fclose(f);
        }
    }
} s_recorder;

}  // namespace
