// Starts the Java key-management GUI: the installation directory from the
// registry, the installation's directories ahead on PATH, the GUI's class
// path, and the Java runtime with every option it was not meant to read.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platerror.h"
#include "platprocess.h"
#include "platregistry.h"
#include "platwait.h"

namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\ORVO\\PYX4\\CurrentVersion";
constexpr const char* kRegistryValue = "InstallPath";
constexpr std::uint32_t kInstallPathBytes = 260;
constexpr std::size_t kHelpLine = 255;

bool isHelpWord(const char* word) {
    return std::strcmp(word, "-h") == 0 || std::strcmp(word, "-?") == 0 ||
           std::strcmp(word, "-help") == 0;
}

bool endsWithSeparator(const std::string& s) {
    return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

// The installation directory with its final separator, or false.
bool installPath(std::string* ip) {
    pyxplat::reg::Key key = nullptr;
    if (pyxplat::reg::open_key(pyxplat::reg::local_machine(), kRegistryKey, &key) != 0)
        return false;
    char buffer[kInstallPathBytes];
    std::uint32_t type = 0;
    std::uint32_t size = sizeof buffer;
    long rc = pyxplat::reg::query_value(key, kRegistryValue, &type, buffer, &size);
    pyxplat::reg::close_key(key);
    if (rc != 0)
        return false;
    ip->assign(buffer, size);
    ip->erase(std::min(ip->find('\0'), ip->size()));
    // A value of 259 characters still gets its separator: ip is not held in 260 bytes.
    if (!endsWithSeparator(*ip))
        *ip += '/';
    return true;
}

void printUsage() {
    std::printf("Usage: cdxgui.exe [-options]\n");
    std::printf("Options:\n");
    std::printf("    -h      print out this message\n");
    std::printf("    -Dcertdock.workdir=<dirname> \n");
    std::printf("            specify working directory\n");
    std::printf("\n");
    std::printf("or any of the following options specified for command jre.exe.\n");
    std::printf("\n");
    std::fflush(stdout);
}

// Runs a program with the given standard error and waits for it; false when it did not start.
bool runAndWait(const std::vector<std::string>& argv, int stdErr, int* error) {
    pyxplat::StartInfo info;
    info.arguments = argv;
    info.stdIn = STDIN_FILENO;
    info.stdOut = STDOUT_FILENO;
    info.stdErr = stdErr;
    pyxplat::Process* process = nullptr;
    std::uint32_t pid = 0;
    if (pyxplat::process_create(info, &process, &pid) != 0) {
        *error = errno;
        return false;
    }
    pyxplat::process_wait(process, pyxplat::kInfinite);
    pyxplat::process_close(process);
    return true;
}

// The runtime's own options: its help text from "-?" on, without the "-v, " lines.
void appendRuntimeOptions() {
    const std::vector<std::string> argv = {"../jre/bin/jre", "-h"};
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    if (dir.size() >= kInstallPathBytes)
        dir = ".";
    std::string name = dir + "/xXXXXXX";
    int fd = mkstemp(&name[0]);  // 0600
    int error = 0;
    if (fd < 0) {
        runAndWait(argv, STDERR_FILENO, &error);
        return;
    }
    runAndWait(argv, fd, &error);
    close(fd);
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f) {
        char line[kHelpLine + 1];
        bool copying = false;
        while (std::fgets(line, sizeof line, f)) {
            copying = copying || std::strstr(line, "-?") != nullptr;
            if (copying && !std::strstr(line, "-v, "))
                std::fputs(line, stdout);
        }
        std::fclose(f);
    }
    std::remove(name.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    std::string options;
    for (int i = 1; i < argc; ++i) {
        if (isHelpWord(argv[i])) {
            printUsage();
            appendRuntimeOptions();
            return 1;
        }
        words.emplace_back(argv[i]);
        options += argv[i];
        options += ' ';
    }
    const char* debugValue = std::getenv("CERTDOCK_DEBUG");
    bool debug = debugValue && std::strcmp(debugValue, "true") == 0;

    std::string ip;
    if (!installPath(&ip)) {
        std::fprintf(stderr, "Error: Registry key %s\\%s for Pyxit is not found in registry.\n",
                     kRegistryKey, kRegistryValue);
        return 1;
    }

    // PATH unset gives the three directories alone: an empty entry would name the current one.
    std::string path = ip + "bin:" + ip + "lib:" + ip + "jre/bin";
    if (const char* old = std::getenv("PATH"))
        path = path + ":" + old;
    setenv("PATH", path.c_str(), 1);

    std::string classPath = ip + "jre/lib/rt.jar:" + ip + "jre/lib/i18n.jar:" + ip +
                            "classes/pyxguiclasses.jar:" + ip + "classes:" + ip +
                            "classes/swingall.jar:";
    if (const char* old = std::getenv("CLASSPATH"))
        classPath += old;
    if (endsWithSeparator(classPath))
        classPath += ':';

    const std::string runtime = ip + "jre/bin/jrew";
    const std::string frame = ip + "classes/uiframe.zip";
    const std::string docPath = "certdock.docpath=file:" + ip + "docs/api";
    std::string line = "\"" + runtime + "\" -cp \"" + classPath + "\" " +
                       (options.empty() ? std::string(" ") : options) + " -cp \"" + frame + "\" ";
    line += " -Dcertdock.verbose=";
    line += "true ";
    if (debug)
        line += " -Dcertdock.debug=true";
    line += " -D\"" + docPath + "\" ";
    line += " com.orvo.pyx.certdesk.Certdesk ";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);

    std::vector<std::string> args = {runtime, "-cp", classPath};
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), {"-cp", frame, "-Dcertdock.verbose=true"});
    if (debug)
        args.emplace_back("-Dcertdock.debug=true");
    args.emplace_back("-D" + docPath);
    args.emplace_back("com.orvo.pyx.certdesk.Certdesk");
    int error = 0;
    if (!runAndWait(args, STDERR_FILENO, &error)) {
        if (access(runtime.c_str(), X_OK) != 0)
            error = errno;
        std::fprintf(stderr, "Error: cannot start %s: %s\n", runtime.c_str(), std::strerror(error));
        return 1;
    }
    return 0;
}
