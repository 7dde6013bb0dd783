#include "foldertree.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace installtools {

namespace {

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The names in a folder, read before anything in it changes.
bool list_names(int dirFd, std::vector<std::string>* names) {
    int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    DIR* d = fdopendir(copy);
    if (!d) {
        close(copy);
        return false;
    }
    rewinddir(d);
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names->push_back(e->d_name);
    }
    closedir(d);
    return true;
}

int open_subfolder(int dirFd, const char* name) {
    return openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// ---- Copying ----------------------------------------------------------------

// A target folder made only once something is copied into it.
struct LazyFolder {
    LazyFolder* parent = nullptr;
    std::string name;  // in parent
    std::string path;  // for the failure report
    Fd fd;

    bool ensure() {
        if (fd.get() >= 0)
            return true;
        if (!parent || !parent->ensure())
            return false;
        if (mkdirat(parent->fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        fd.reset(open_subfolder(parent->fd.get(), name.c_str()));
        return fd.get() >= 0;
    }
};

bool copy_file(int srcDir, const char* name, const struct stat& st, int dstDir) {
    Fd in(openat(srcDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        return false;
    if (unlinkat(dstDir, name, 0) != 0 && errno != ENOENT)
        return false;
    Fd out(openat(dstDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out.get(), buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.get(), times);
    return fchmod(out.get(), st.st_mode & 0777) == 0;
}

bool copy_link(int srcDir, const char* name, int dstDir) {
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = readlinkat(srcDir, name, target.data(), PATH_MAX);
    if (n < 0)
        return false;
    target[static_cast<size_t>(n)] = '\0';
    if (unlinkat(dstDir, name, 0) != 0 && errno != ENOENT)
        return false;
    return symlinkat(target.data(), dstDir, name) == 0;
}

bool copy_entries(int srcDir, LazyFolder& target, std::string* failed) {
    std::vector<std::string> names;
    if (!list_names(srcDir, &names)) {
        *failed = target.path;
        return false;
    }
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(srcDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            Fd sub(open_subfolder(srcDir, name.c_str()));
            if (sub.get() < 0) {
                *failed = target.path + "/" + name;
                return false;
            }
            LazyFolder child;
            child.parent = &target;
            child.name = name;
            child.path = target.path + "/" + name;
            if (!copy_entries(sub.get(), child, failed))
                return false;
            continue;
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            continue;
        bool ok = target.ensure() &&
                  (S_ISREG(st.st_mode) ? copy_file(srcDir, name.c_str(), st, target.fd.get())
                                       : copy_link(srcDir, name.c_str(), target.fd.get()));
        if (!ok) {
            *failed = target.path;
            return false;
        }
    }
    return true;
}

// ---- Removing ---------------------------------------------------------------

// Removes what is below the folder; folders on another file system are left.
void remove_entries(int dirFd, dev_t device) {
    std::vector<std::string> names;
    if (!list_names(dirFd, &names))
        return;
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            unlinkat(dirFd, name.c_str(), 0);
            continue;
        }
        if (st.st_dev != device)
            continue;
        Fd sub(open_subfolder(dirFd, name.c_str()));
        struct stat opened;
        if (sub.get() < 0 || fstat(sub.get(), &opened) != 0 || opened.st_dev != device ||
            opened.st_ino != st.st_ino)
            continue;  // replaced meanwhile
        remove_entries(sub.get(), device);
        unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
}

std::string real_path(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    if (!r)
        return std::string();
    std::string s = r;
    std::free(r);
    return s;
}

// Each home directory the account may be known by.
std::vector<std::string> home_folders() {
    std::vector<std::string> homes;
    if (const char* h = std::getenv("HOME"))
        if (*h)
            homes.push_back(h);
    struct passwd pw;
    struct passwd* res = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir)
        homes.push_back(res->pw_dir);
    std::vector<std::string> real;
    for (const std::string& h : homes) {
        std::string r = real_path(h);
        real.push_back(r.empty() ? h : r);
    }
    return real;
}

bool is_same_or_above(const std::string& folder, const std::string& other) {
    if (other == folder)
        return true;
    return other.size() > folder.size() && other.compare(0, folder.size(), folder) == 0 &&
           other[folder.size()] == '/';
}

}  // namespace

std::string native_path(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

bool folder_exists(const std::string& path) {
    struct stat st;
    const std::string p = native_path(path);
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(p.c_str(), X_OK) == 0;
}

bool make_folders(const std::string& path) {
    const std::string p = native_path(path);
    if (p.empty())
        return false;
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/')
            continue;
        const std::string part = p.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return folder_exists(p);
}

bool copy_tree(const std::string& source, const std::string& target, std::string* failed) {
    const std::string src = native_path(source), dst = native_path(target);
    // The source folder itself is the installation's own, named by its root.
    Fd in(open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (in.get() < 0) {
        if (errno == ENOENT)
            return true;
        *failed = source;
        return false;
    }
    LazyFolder top;
    top.path = dst;
    if (make_folders(dst))
        top.fd.reset(open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.fd.get() < 0) {
        *failed = target;
        return false;
    }
    return copy_entries(in.get(), top, failed);
}

RemoveResult remove_tree(const std::string& path) {
    std::string p = native_path(path);
    if (p.empty() || p[0] != '/')
        return RemoveResult::RefusedRelative;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/")
        return RemoveResult::RefusedRoot;
    size_t cut = p.rfind('/');
    std::string parent = cut == 0 ? "/" : p.substr(0, cut);
    std::string name = p.substr(cut + 1);
    if (name == "." || name == "..") {
        // Names a folder, not a link: resolve it and remove that folder.
        std::string r = real_path(p);
        if (r.empty())
            return RemoveResult::Absent;
        if (r == "/")
            return RemoveResult::RefusedRoot;
        cut = r.rfind('/');
        parent = cut == 0 ? "/" : r.substr(0, cut);
        name = r.substr(cut + 1);
    }
    std::string realParent = real_path(parent);
    if (realParent.empty())
        return RemoveResult::Absent;
    const std::string folder = (realParent == "/" ? "" : realParent) + "/" + name;
    Fd parentFd(open(realParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat parentSt, st;
    // The checks below hold for the folder opened only if nothing on its way
    // was swapped meanwhile.
    if (parentFd.get() < 0 ||
        real_path("/proc/self/fd/" + std::to_string(parentFd.get())) != realParent)
        return RemoveResult::Absent;
    if (fstat(parentFd.get(), &parentSt) != 0 ||
        fstatat(parentFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return RemoveResult::Absent;
    if (S_ISLNK(st.st_mode)) {
        unlinkat(parentFd.get(), name.c_str(), 0);
        return RemoveResult::Removed;
    }
    if (!S_ISDIR(st.st_mode))
        return RemoveResult::Absent;  // a file is not a folder to remove
    if (st.st_dev != parentSt.st_dev || st.st_ino == parentSt.st_ino)
        return RemoveResult::RefusedRoot;
    for (const std::string& home : home_folders())
        if (is_same_or_above(folder, home))
            return RemoveResult::RefusedHome;
    Fd dir(open_subfolder(parentFd.get(), name.c_str()));
    struct stat opened;
    if (dir.get() < 0 || fstat(dir.get(), &opened) != 0 || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev)
        return RemoveResult::Absent;
    remove_entries(dir.get(), st.st_dev);
    unlinkat(parentFd.get(), name.c_str(), AT_REMOVEDIR);
    return RemoveResult::Removed;
}

}  // namespace installtools
