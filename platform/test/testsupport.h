// Helpers for the tests of every component.
#ifndef PYX_TESTSUPPORT_H
#define PYX_TESTSUPPORT_H

#include <chrono>
#include <string>
#include <vector>

namespace pyxtest {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points every PYX_PLATFORM_* setting into a private temporary directory
// for the life of the object, and restores the previous values afterwards.
class PlatformSandbox {
public:
    PlatformSandbox();
    ~PlatformSandbox();
    const std::string& root() const { return dir_.path(); }
    void set(const char* name, const std::string& value);  // one more setting, reloaded

private:
    TempDir dir_;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
    void save(const char* name);
};

// The directory of the built libraries and programs, and the component's source directory.
std::string bin_dir();
std::string source_dir();
// The tree's copies of public data (testdata/).
std::string data_dir();

// Runs a shell command; answers its exit status and its standard output.
int run(const std::string& command, std::string* output = nullptr);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// "0A FF" for diagnostics.
std::string hex(const std::string& bytes);
std::string hex(const void* bytes, size_t n);

// The number of open descriptors of this process.
int open_descriptor_count();

using Clock = std::chrono::steady_clock;

// Milliseconds from since to now.
inline long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace pyxtest

#endif
