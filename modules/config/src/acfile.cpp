// Configuration files: reading, logical lines, crash-safe writing, commit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adminconf.h"

ac_file** ac_loaded_files_head();

void (*ac_write_step_hook)(const char* step) = nullptr;

namespace {

void step(const char* name) {
    if (ac_write_step_hook)
        ac_write_step_hook(name);
}

void record_disk(ac_file* f, const struct stat& st) {
    f->disk_mtime = st.st_mtim;
    f->disk_size = st.st_size;
    f->disk_inode = st.st_ino;
    f->disk_dev = st.st_dev;
}

ac_line* append_line(ac_file* f, ac_line* last, const std::string& text, int number) {
    ac_line* l = static_cast<ac_line*>(ap_pcalloc(f->sub_pool, sizeof(ac_line)));
    l->file = f;
    l->text = ap_pstrndup(f->sub_pool, text.data(), static_cast<int>(text.size()));
    l->line_number = number;
    l->prev = last;
    if (last)
        last->next = l;
    else
        f->first_line = l;
    return l;
}

}  // namespace

int ac_read_file(request_rec* r, ac_file* f, const char* path) {
    static const char* const op = "ac_read_file";
    char* canon = ap_os_canonical_filename(r->pool, path);
    if (ac_check_file_access(r, op, canon) != 0)
        return -1;
    FILE* in = std::fopen(canon, "r");
    if (!in) {
        ac_report(r, AC_E_OPENFILE, AC_ERROR, op, {errno, canon});
        return -1;
    }
    struct stat st {};
    fstat(fileno(in), &st);
    if (f->sub_pool)
        ap_clear_pool(f->sub_pool);
    else
        f->sub_pool = ap_make_sub_pool(r->pool);
    f->first_line = f->cursor = nullptr;
    ac_line* last = nullptr;
    int number = 0;
    std::string text;
    int rc = 0;
    for (;;) {
        text.clear();
        int c = 0;
        while ((c = std::getc(in)) != EOF) {
            if (c == '\0')
                break;
            text += static_cast<char>(c);
            if (c == '\n' || text.size() >= AC_READ_BUFFER - 1)
                break;
        }
        if (text.empty() && c == EOF)
            break;
        ++number;
        if (c == '\0' || std::ferror(in)) {
            // The line list holds texts: a NUL would cut the line on write.
            ac_report(r, AC_E_READFILE, AC_ERROR, op, {number, canon});
            rc = -1;
            break;
        }
        if (text.size() >= AC_READ_BUFFER - 1) {
            ac_report(r, AC_E_TOOLONG, AC_ERROR, op, {number, canon, AC_LINE_CAPACITY});
            rc = -1;
            break;
        }
        if (text.back() != '\n')
            text += '\n';
        last = append_line(f, last, text, number);
    }
    std::fclose(in);
    if (rc != 0)
        return -1;
    f->path = canon;
    f->cursor = f->first_line;
    f->modified = 0;
    f->time = std::time(nullptr);
    record_disk(f, st);
    return 0;
}

int ac_file_is_stale(const ac_file* f) {
    struct stat st {};
    if (stat(f->path, &st) != 0)
        return 1;
    return st.st_mtim.tv_sec != f->disk_mtime.tv_sec ||
           st.st_mtim.tv_nsec != f->disk_mtime.tv_nsec || st.st_size != f->disk_size ||
           st.st_ino != f->disk_inode || st.st_dev != f->disk_dev;
}

ac_file* ac_get_file(request_rec* r, const char* path) {
    char* canon = ap_os_canonical_filename(r->pool, path);
    ac_file** head = ac_loaded_files_head();
    ac_file* tail = nullptr;
    for (ac_file* f = *head; f; f = f->next) {
        if (std::strcmp(f->path, canon) == 0) {
            if (ac_file_is_stale(f) && ac_read_file(r, f, canon) != 0)
                return nullptr;
            return f;
        }
        tail = f;
    }
    ac_file* f = static_cast<ac_file*>(ap_pcalloc(r->pool, sizeof(ac_file)));
    if (ac_read_file(r, f, canon) != 0) {
        if (f->sub_pool)
            ap_destroy_pool(f->sub_pool);
        return nullptr;
    }
    f->prev = tail;
    if (tail)
        tail->next = f;
    else
        *head = f;
    return f;
}

std::string ac_file_text(const ac_file* f) {
    std::string text;
    for (const ac_line* l = f->first_line; l; l = l->next) text += l->text;
    return text;
}

int ac_write_named_file(request_rec* r, ac_file* f, const char* path) {
    static const char* const op = "ac_write_named_file";
    pool* p = r ? r->pool : f->sub_pool;
    char* canon = ap_os_canonical_filename(p, path);
    if (r && ac_check_file_access(r, op, canon) != 0)
        return -1;
    // Through a symbolic link to the file it names, so the link stays.
    std::string target = canon;
    char real[PATH_MAX];
    struct stat old {};
    bool exists = stat(canon, &old) == 0;
    if (exists && realpath(canon, real))
        target = real;
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string tmp = dir + "/." + target.substr(slash == std::string::npos ? 0 : slash + 1) +
                      ".acXXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        ac_report(r, AC_E_OPENFILE, AC_ERROR, op, {errno, canon});
        return -1;
    }
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string text = ac_file_text(f);
    int err = 0;
    if (fchmod(fd, mode) != 0)
        err = errno;
    for (size_t done = 0; !err && done < text.size();) {
        step("write");
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            err = n < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(n);
    }
    if (!err) {
        step("fsync");
        if (fsync(fd) != 0)
            err = errno;
    }
    struct stat st {};
    if (!err && fstat(fd, &st) != 0)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err) {
        step("rename");
        if (rename(tmp.c_str(), target.c_str()) != 0)
            err = errno;
    }
    if (err) {
        unlink(tmp.c_str());
        ac_report(r, AC_E_WRITEFILE, AC_ERROR, op, {err, canon});
        return -1;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        step("dirsync");
        fsync(dfd);
        close(dfd);
    }
    if (f->path && std::strcmp(f->path, canon) == 0) {
        record_disk(f, st);
        f->time = std::time(nullptr);
        f->modified = 0;
    }
    return 0;
}

int ac_write_file(request_rec* r, ac_file* f) {
    return ac_write_named_file(r, f, f->path);
}

namespace {

// Whether the file's new text would pass its own reader and relinker.
int check_text(request_rec* r, const ac_file* f) {
    pool* scratch = ap_make_sub_pool(r->pool);
    ac_file copy{};
    copy.path = f->path;
    copy.sub_pool = scratch;
    ac_line* last = nullptr;
    int number = 0;
    int rc = 0;
    for (const ac_line* l = f->first_line; l && rc == 0; l = l->next) {
        ++number;
        size_t n = std::strlen(l->text);
        if (n >= AC_READ_BUFFER - 1) {
            ac_report(r, AC_E_TOOLONG, AC_ERROR, "ac_update_files",
                      {number, f->path, AC_LINE_CAPACITY});
            rc = -1;
            break;
        }
        last = append_line(&copy, last, l->text, number);
    }
    copy.cursor = copy.first_line;
    ac_obj* first = nullptr;
    if (rc == 0)
        rc = ac_parse_lines(r, &copy, &first);
    if (rc == 0)
        rc = ac_relink_objects(r, first, nullptr, AC_ROOTCONTAINER, &first);
    ap_destroy_pool(scratch);
    return rc;
}

}  // namespace

int ac_update_files(request_rec* r, int force) {
    ac_file* files = *ac_loaded_files_head();
    if (!force)
        for (ac_file* f = files; f; f = f->next)
            if (ac_file_is_stale(f)) {
                ac_report(r, AC_E_FILECHANGED, AC_ERROR, "ac_update_files", {f->path});
                return -1;
            }
    for (ac_file* f = files; f; f = f->next)
        if (f->modified && check_text(r, f) != 0)
            return -1;
    for (ac_file* f = files; f; f = f->next)
        if (f->modified && ac_write_file(r, f) != 0)
            return -1;
    return 0;
}

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool blank(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!is_white(s[i]))
            return false;
    return true;
}

}  // namespace

int ac_file_getline(request_rec* r, ac_file* f, char* buf, int capacity, ac_line** first,
                    int* count) {
    static const char* const op = "ac_file_getline";
    size_t len = 0;
    bool cont = false;
    *first = nullptr;
    *count = 0;
    buf[0] = '\0';
    while (f->cursor) {
        ac_line* l = f->cursor;
        f->cursor = l->next;
        size_t n = std::strlen(l->text);
        while (n && (l->text[n - 1] == '\n' || l->text[n - 1] == '\r')) --n;
        if (blank(l->text, n)) {
            if (cont) {
                ac_report(r, AC_E_BLANKLINE, AC_ERROR, op, {f->path, l->line_number});
                return -1;
            }
            continue;
        }
        if (!*first)
            *first = l;
        ++*count;
        if (len + n >= static_cast<size_t>(capacity)) {
            ac_report(r, AC_E_OVERFLOW, AC_ERROR, op, {capacity, f->path, l->line_number});
            return -1;
        }
        std::memcpy(buf + len, l->text, n);
        len += n;
        buf[len] = '\0';
        if (n == 1 && l->text[0] == '\\') {
            ac_report(r, AC_E_BLANKCONT, AC_ERROR, op, {f->path, l->line_number});
            return -1;
        }
        if (n >= 1 && l->text[n - 1] == '\\' && !(n >= 2 && l->text[n - 2] == '\\')) {
            buf[--len] = '\0';
            cont = true;
            continue;
        }
        cont = false;
        break;
    }
    // One blank for every run of white space, none at the ends.
    size_t out = 0;
    bool space = false;
    for (size_t i = 0; i < len; ++i) {
        if (is_white(buf[i])) {
            space = out > 0;
            continue;
        }
        if (space)
            buf[out++] = ' ';
        space = false;
        buf[out++] = buf[i];
    }
    buf[out] = '\0';
    return 0;
}
