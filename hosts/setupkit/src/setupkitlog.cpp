#include "setupkitlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platsettings.h"

void setupkit_log(const char* library, const char* function, const std::vector<std::string>& args) {
    std::string line = std::string(library) + " " + function + " ";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? "|" : "") + args[i];
    line += "\n";
    const std::string dir = pyxplat::settings().runtimeDir;
    mkdir(dir.c_str(), 0700);
    int fd = open((dir + "/setupkit.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}
