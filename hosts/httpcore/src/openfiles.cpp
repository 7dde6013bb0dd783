// Descriptors of the files served lately, kept open by name, so that a file
// served again costs no open and no close.
//
// A kept descriptor is used again only while the request's own stat of the
// name shows the same file unchanged in its device, inode and change time:
// a write, a chmod, a chown or a rename over the name each move the change
// time, and an inode held open is never reused for another file. What is
// read through it is the file's content now, as a fresh open would read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core.h"

namespace httpcore {

OpenFile::~OpenFile() {
    if (fd >= 0)
        close(fd);
}

namespace {

constexpr size_t kKept = 64;

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The owner and mode are compared too: a change time does not always move
// between two changes in one tick of the file system's clock.
bool same_file(const OpenFile& f, const struct stat& st) {
    const struct stat& k = f.st;
    return k.st_dev == st.st_dev && k.st_ino == st.st_ino && k.st_mode == st.st_mode &&
           k.st_uid == st.st_uid && k.st_gid == st.st_gid && same_time(k.st_ctim, st.st_ctim) &&
           same_time(k.st_mtim, st.st_mtim);
}

class OpenFiles {
public:
    OpenFileRef get(const char* name, const struct stat& st) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = by_name_.find(name);
            if (it != by_name_.end()) {
                if (same_file(*it->second, st)) {
                    it->second->last_use = ++uses_;
                    return it->second;
                }
                by_name_.erase(it);
            }
        }
        int fd = open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            release();
            fd = open(name, O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0)
            return OpenFileRef();
        OpenFileRef f(new OpenFile());
        f->fd = fd;
        // What the descriptor opened, which a rename may have made another
        // file than the one the request's stat saw: that one serves this
        // request only.
        if (fstat(fd, &f->st) != 0)
            return OpenFileRef();
        struct tm tm;
        gmtime_r(&f->st.st_mtime, &tm);
        std::strftime(f->last_modified, sizeof f->last_modified, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        if (!same_file(*f, st))
            return f;
        std::lock_guard<std::mutex> guard(lock_);
        if (by_name_.size() >= kKept)
            evict_one();
        f->last_use = ++uses_;
        by_name_[name] = f;
        return f;
    }

    void release() {
        std::lock_guard<std::mutex> guard(lock_);
        by_name_.clear();
    }

private:
    // Under lock_: the one used longest ago.
    void evict_one() {
        auto oldest = by_name_.begin();
        for (auto it = by_name_.begin(); it != by_name_.end(); ++it)
            if (it->second->last_use < oldest->second->last_use)
                oldest = it;
        by_name_.erase(oldest);
    }

    std::mutex lock_;
    std::unordered_map<std::string, OpenFileRef> by_name_;
    uint64_t uses_ = 0;
};

OpenFiles& open_files() {
    static OpenFiles* files = new OpenFiles();  // outlives the workers at exit
    return *files;
}

}  // namespace

OpenFileRef open_file(const char* name, const struct stat& st) {
    return open_files().get(name, st);
}

void release_open_files() {
    open_files().release();
}

}  // namespace httpcore
