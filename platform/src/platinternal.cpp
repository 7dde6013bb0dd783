#include "platinternal.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace pyxplat {

PendingIo::~PendingIo() = default;

namespace {

bool trusted_owner(uid_t owner) {
    return owner == 0 || owner == geteuid();
}

// A directory above ours: only we or root can change what it holds.
int check_ancestor(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode)) {
        if (!trusted_owner(st.st_uid))
            return kErrorAccessDenied;
        if (stat(path.c_str(), &st) != 0)
            return errno;
    }
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (!trusted_owner(st.st_uid))
        return kErrorAccessDenied;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return kErrorAccessDenied;
    return 0;
}

int make_directory(const std::string& path, mode_t mode, gid_t group) {
    if (mkdir(path.c_str(), 0700) != 0)
        return errno == EEXIST ? 0 : errno;
    if (group != static_cast<gid_t>(-1) && chown(path.c_str(), static_cast<uid_t>(-1), group) != 0)
        return errno;
    return chmod(path.c_str(), mode) == 0 ? 0 : errno;
}

}  // namespace

int ensure_private_directory(const std::string& path, gid_t group) {
    const bool grouped = group != static_cast<gid_t>(-1);
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::vector<char> cwd(4096);
        if (!getcwd(cwd.data(), cwd.size()))
            return errno;
        full = std::string(cwd.data()) + "/" + full;
    }
    std::vector<std::string> parts;
    for (size_t i = 0; i < full.size();) {
        size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string part = full.substr(i, j - i);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        i = j + 1;
    }
    if (int rc = check_ancestor("/"))
        return rc;
    std::string cur;
    for (size_t i = 0; i < parts.size(); ++i) {
        cur += "/" + parts[i];
        const bool last = i + 1 == parts.size();
        // A parent we create lets the pipe group through, and no more.
        if (int rc = make_directory(cur, last ? (grouped ? 0750 : 0700) : (grouped ? 0710 : 0700),
                                    group))
            return rc;
        if (!last) {
            if (int rc = check_ancestor(cur))
                return rc;
        }
    }
    struct stat st;
    if (lstat(cur.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return kErrorAccessDenied;
    const mode_t want = grouped ? 0750 : 0700;
    if (grouped && st.st_gid != group && chown(cur.c_str(), static_cast<uid_t>(-1), group) != 0)
        return kErrorAccessDenied;
    if ((st.st_mode & 07777) != want && chmod(cur.c_str(), want) != 0)
        return kErrorAccessDenied;
    return 0;
}

int raise_descriptor_limit() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return errno;
    if (rl.rlim_cur >= rl.rlim_max)
        return EMFILE;
    rl.rlim_cur = rl.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &rl) == 0 ? 0 : errno;
}

}  // namespace pyxplat
