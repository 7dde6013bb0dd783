#include "filedbstorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "filedbtesthooks.h"
#include "pyxexception.h"
#include "pyxkryalgorithm.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxtrace.h"

namespace {

struct FileMapEntry {
    FileDBStorage* storage;
    std::uint32_t users;
};

std::map<std::string, FileMapEntry>& fileMap() {
    static std::map<std::string, FileMapEntry> map;
    return map;
}

std::string key(const PYXConstString& name) {
    return std::string(name.data(), name.length());
}

PYXASNCBuffer view(const unsigned char* p, std::uint32_t n) {
    return PYXASNCBuffer(const_cast<unsigned char*>(p), n);
}

[[noreturn]] void fail(int line, int code) {
    throw PYXDBException(__FILE_NAME__, line, code, "");
}

// MD5(bytes || password) with a digest made anew from the factory.
void md5Term(const PYXKRYAlgorithmFactory& factory, const unsigned char* bytes, std::uint32_t n,
             const PYXASNCBuffer& password, unsigned char out[16]) {
    std::unique_ptr<PYXKRYDigestAlgorithm> md5(factory.make_MD5_DigestAlgorithm());
    if (!md5)
        fail(__LINE__, PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
    md5->digestDataInit();
    md5->digestDataUpdate(view(bytes, n));
    md5->digestDataUpdate(password);
    PYXBuffer d = md5->digestDataFinal();
    if (d.getLength() != 16)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXKRY_ERR_INVALID_ALGORITHM,
                             "Invalid digest size");
    std::memcpy(out, d.getValue(), 16);
}

void xorInto(unsigned char acc[16], const unsigned char term[16]) {
    for (int i = 0; i < 16; ++i) acc[i] ^= term[i];
}

bool samePassword(const PYXASNCBuffer& a, const PYXASNCBuffer& b) {
    return a.remaining == b.remaining &&
           (a.remaining == 0 || std::memcmp(a.current, b.current, a.remaining) == 0);
}

// The journal: "PYXJ", the file's length, then records of offset, length,
// the old bytes and a check word over the three. A record cut short or with
// a wrong check word was written before its region changed, so it and all
// after it are ignored.
constexpr unsigned char kJournalMagic[4] = {'P', 'Y', 'X', 'J'};
// A journal of one file of a group change: after the file's length, the
// path of the group's marker; then records as above.
constexpr unsigned char kGroupJournalMagic[4] = {'P', 'Y', 'X', 'G'};
// The marker of a group change: the count and the paths of its journals.
constexpr unsigned char kGroupMarkerMagic[4] = {'P', 'Y', 'X', 'M'};

std::uint32_t fnv(std::uint32_t h, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

void putWord(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

std::uint32_t getWord(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void writeAll(int fd, const unsigned char* p, std::size_t n) {
    FILEDB_BEFORE_WRITE();
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_WRITE_FAILED, "pyx_write",
                                 w < 0 ? errno : 0);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void syncDirectoryOf(const std::string& path) {
    std::string::size_type at = path.find_last_of('/');
    std::string dir = at == std::string::npos ? "." : at == 0 ? "/" : path.substr(0, at);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Only a regular file is a journal (nothing else can have been written as one).
bool journalExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string osPath(const PYXString& name) {
    std::string s(name.c_str());
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creating and opening

void FileDBStorage::newFile(const PYXDBConnectInfo::FILE& info, const PYXConstString& name,
                            unsigned char minorVersion, const char fileType[8]) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "newFile");
    FileDBBinaryFile file;
    file.openNew(name);
    const PYXKRYAlgorithmFactory& factory = info.getKRYAlgorithmFactory();
    FileDBHeader header(factory);
    header.setMinorVersionNumber(minorVersion);
    header.setFileType(fileType);
    header.setFixedRecordLength(kNewRecordLength);
    const PYXASNCBuffer& pw = info.getLogicalDBPassword().get();
    header.setPasswordHeaderHash(pw);
    header.setPasswordDatabaseHash(computePasswordDatabaseHash(file, pw, factory, header));
    header.write(file);
    file.sync();
    file.close();
}

FileDBStorage::FileDBStorage(const PYXDBConnectInfo::FILE& info, const PYXConstString& name)
    : m_info(static_cast<PYXDBConnectInfo::FILE*>(info.duplicate())),
      m_lastRecordID(0),
      m_purge(false),
      m_name(name),
      m_changeDepth(0),
      m_journal(-1),
      m_journalSynced(false),
      m_journalNamed(false),
      m_originalSize(0) {
    openRecovered();
    const PYXKRYAlgorithmFactory& factory = m_info->getKRYAlgorithmFactory();
    m_header.reset(new FileDBHeader(factory, m_file));
    m_header->validatePassword(password());
    m_header->validateDatabaseHash(
        computePasswordDatabaseHash(m_file, password(), factory, *m_header));
    m_header->validate();
    std::uint64_t length = m_header->getFixedRecordLength();
    std::uint64_t expected = FileDBHeader::kSize + m_header->getRecordsAllocated() * length;
    if (length < 4 || length > 0x7FFFFFFF ||
        static_cast<std::uint64_t>(m_file.getSize()) != expected)
        fail(__LINE__, PYXDB_ERR_DB_CORRUPTION);
    m_bufferA.reset(new FileDBBuffer(static_cast<std::uint32_t>(length)));
    m_bufferB.reset(new FileDBBuffer(static_cast<std::uint32_t>(length)));
}

// A journal found while holding the file's lock is one of a writer that no
// longer runs (a writer holds its lock for as long as it has the file
// open), so whoever may write the file rolls it back first, readers too.
void FileDBStorage::openRecovered() {
    PYXDBConnectInfo::AccessMode mode = m_info->getAccessMode();
    for (int attempt = 0;; ++attempt) {
        m_file.openExisting(m_name, mode);
        if (!journalExists(osPath(journalName())))
            return;
        if (mode == PYXDBConnectInfo::ACCESS_READWRITE) {
            rollBack(m_file);
            return;
        }
        m_file.close();
        FileDBBinaryFile writer;
        int rc = writer.tryOpenExisting(m_name, PYXDBConnectInfo::ACCESS_READWRITE);
        if (rc == EACCES || rc == EPERM || rc == EROFS)
            fail(__LINE__, PYXDB_ERR_DB_CORRUPTION);
        if (rc == 0) {
            rollBack(writer);
            writer.close();
        } else if (attempt >= kRecoverAttempts) {
            throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_OPEN_FAILED,
                                 "pyx_openExclusive", rc);
        }
        // Otherwise another process holds the file now; the next open tells.
    }
}

FileDBStorage::~FileDBStorage() {
    if (m_purge) {
        try {
            purge();
        } catch (...) {
        }
    }
    if (m_journal >= 0)
        ::close(m_journal);
}

bool FileDBStorage::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString FileDBStorage::getInstanceName() const {
    return getClassName();
}

PYXString FileDBStorage::getClassName() {
    return "FileDBStorage";
}

// ---------------------------------------------------------------------------
// The table of open files

FileDBStorage* FileDBStorage::connectFile(const PYXDBConnectInfo::FILE& info,
                                          const PYXConstString& name, const PYXString& className) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "connectFile");
    FileDBStorage* storage = findFileMap(name);
    if (!storage)
        return nullptr;
    if (!samePassword(info.getLogicalDBPassword().get(), storage->password()))
        fail(__LINE__, PYXDB_ERR_INVALID_DB_PASSWORD);
    if (info.getAccessMode() == PYXDBConnectInfo::ACCESS_READWRITE &&
        storage->m_info->getAccessMode() != PYXDBConnectInfo::ACCESS_READWRITE)
        fail(__LINE__, PYXDB_ERR_DB_LOCK_FAILED);
    insertFileMap(name, storage, className);
    return storage;
}

FileDBStorage* FileDBStorage::findFileMap(const PYXConstString& name) {
    auto it = fileMap().find(key(name));
    return it == fileMap().end() ? nullptr : it->second.storage;
}

void FileDBStorage::insertFileMap(const PYXConstString& name, FileDBStorage* storage,
                                  const PYXString& className) {
    auto& map = fileMap();
    auto it = map.find(key(name));
    if (it == map.end()) {
        map[key(name)] = FileMapEntry{storage, 1};
        return;
    }
    if (!(it->second.storage->getInstanceName() == className))
        fail(__LINE__, PYXDB_ERR_DB_OPEN_FAILED);
    ++it->second.users;
}

std::uint32_t FileDBStorage::removeFileMap(const PYXConstString& name) {
    auto& map = fileMap();
    auto it = map.find(key(name));
    if (it == map.end())
        return 0;
    if (--it->second.users == 0) {
        map.erase(it);
        return 0;
    }
    return it->second.users;
}

void FileDBStorage::clearFileMap() {
    fileMap().clear();
}

// ---------------------------------------------------------------------------
// Header values

unsigned char FileDBStorage::getMajorVersion() const {
    return m_header->getMajorVersionNumber();
}

std::uint32_t FileDBStorage::getPasswordExpirationTime() const {
    return m_header->getPasswordExpirationTime();
}

PYXString FileDBStorage::getLabel() const {
    return m_header->getFileLabel();
}

bool FileDBStorage::hasPasswordExpired() const {
    std::uint32_t stored = m_header->getPasswordExpirationTime();
    if (stored == 0)
        return false;
    std::int64_t expires = static_cast<std::int32_t>(stored);
    return static_cast<std::int64_t>(FILEDB_NOW()) >= expires;
}

template <typename Edit>
void FileDBStorage::changeHeader(Edit edit) {
    const PYXKRYAlgorithmFactory& factory = m_info->getKRYAlgorithmFactory();
    FileDBHeader copy(*m_header, factory);
    edit(copy);
    copy.setPasswordHeaderHash(password());
    copy.setPasswordDatabaseHash(computePasswordDatabaseHash(password(), factory, *m_header, copy));
    Change change(*this);
    saveRegion(0, FileDBHeader::kSize);
    syncJournal();
    copy.write(m_file);
    change.commit();
    *m_header = copy;
}

void FileDBStorage::setMinorVersion(unsigned char minor) {
    changeHeader([&](FileDBHeader& h) { h.setMinorVersionNumber(minor); });
}

void FileDBStorage::setPasswordExpirationTime(std::time_t time) {
    if (time < 0 || time > kLatestTime)
        fail(__LINE__, PYX_ERR_INVALID_ARGUMENT);
    changeHeader(
        [&](FileDBHeader& h) { h.setPasswordExpirationTime(static_cast<std::uint32_t>(time)); });
}

void FileDBStorage::setLabel(const PYXString& label) {
    changeHeader([&](FileDBHeader& h) { h.setFileLabel(label); });
}

void FileDBStorage::incrRecordsAllocated() {
    changeHeader([&](FileDBHeader& h) { h.setRecordsAllocated(h.getRecordsAllocated() + 1); });
}

void FileDBStorage::setPassword(const PYXASNCBuffer& oldPassword, const PYXASNCBuffer& newPassword,
                                std::time_t expiration) {
    if (!samePassword(oldPassword, password()))
        fail(__LINE__, PYXDB_ERR_INVALID_DB_PASSWORD);
    if (samePassword(oldPassword, newPassword))
        fail(__LINE__, PYXDB_ERR_INVALID_DB_PASSWORD);
    if (expiration < 0 || expiration > kLatestTime)
        fail(__LINE__, PYX_ERR_INVALID_ARGUMENT);
    const PYXKRYAlgorithmFactory& factory = m_info->getKRYAlgorithmFactory();
    FileDBHeader copy(*m_header, factory);
    copy.setPasswordExpirationTime(static_cast<std::uint32_t>(expiration));
    copy.setPasswordHeaderHash(newPassword);
    copy.setPasswordDatabaseHash(computePasswordDatabaseHash(m_file, newPassword, factory, copy));
    Change change(*this);
    saveRegion(0, FileDBHeader::kSize);
    syncJournal();
    copy.write(m_file);
    change.commit();
    *m_header = copy;
    m_info->setLogicalDBPassword(newPassword);
}

// ---------------------------------------------------------------------------
// Slots and hashes

bool FileDBStorage::isRecordDeleted(FileDBBuffer& buffer) {
    buffer.setPosition(0);
    std::uint32_t status = 0;
    buffer.get(status);
    return status == kStatusDeleted;
}

void FileDBStorage::resize(std::uint32_t required) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "resize");
    std::uint32_t length = m_header->getFixedRecordLength();
    if (required <= length)
        return;
    std::uint64_t steps =
        (static_cast<std::uint64_t>(required) - length + kResizeStep - 1) / kResizeStep;
    std::uint64_t newLength = length + steps * kResizeStep;
    if (newLength > 0x7FFFFFFF)
        fail(__LINE__, PYX_ERR_INVALID_ARGUMENT);
    rewrite(false, static_cast<std::uint32_t>(newLength));
    m_bufferA.reset(new FileDBBuffer(static_cast<std::uint32_t>(newLength)));
    m_bufferB.reset(new FileDBBuffer(static_cast<std::uint32_t>(newLength)));
    m_lastRecordID = buildIndexes();
}

void FileDBStorage::purge() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "purge");
    rewrite(true, m_header->getFixedRecordLength());
    m_purge = false;
}

// The new image goes whole into a file beside this one, then replaces it
// by a rename; the header in memory is then the new file's.
void FileDBStorage::rewrite(bool dropUnused, std::uint32_t newLength) {
    const PYXKRYAlgorithmFactory& factory = m_info->getKRYAlgorithmFactory();
    std::uint32_t length = m_header->getFixedRecordLength();
    std::uint32_t count = m_header->getRecordsAllocated();
    FileDBBinaryFile image;
    image.openSibling(m_name);
    try {
        FileDBHeader header(*m_header, factory);
        image.write(header.getBuffer(), FileDBHeader::kSize);
        FileDBBuffer slot(newLength);
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            slot.reset();
            m_file.setPosition(static_cast<long>(FileDBHeader::kSize) +
                                   static_cast<long>(i) * static_cast<long>(length),
                               1);
            slot.read(m_file, length);
            if (dropUnused) {
                slot.setPosition(0);
                std::uint32_t status = 0;
                slot.get(status);
                if (status != kStatusInUse)
                    continue;
            }
            image.write(slot.data(), newLength);
            ++kept;
        }
        header.setFixedRecordLength(newLength);
        header.setRecordsAllocated(kept);
        header.setPasswordHeaderHash(password());
        header.setPasswordDatabaseHash(
            computePasswordDatabaseHash(image, password(), factory, header));
        header.write(image);
        PYXConstString imageName = image.getFileName();
        try {
            image.replace(m_file);
        } catch (...) {
            FileDBBinaryFile::remove(imageName);
            throw;
        }
        *m_header = header;
    } catch (...) {
        if (image.isOpen()) {
            PYXConstString imageName = image.getFileName();
            try {
                image.close();
                FileDBBinaryFile::remove(imageName);
            } catch (...) {
            }
        }
        throw;
    }
}

PYXBuffer FileDBStorage::xorMD5Hashes(const PYXBuffer& a, const PYXBuffer& b) {
    unsigned char out[16] = {0};
    for (unsigned i = 0; i < 16; ++i) {
        unsigned char x = i < a.getLength() ? a.getValue()[i] : 0;
        unsigned char y = i < b.getLength() ? b.getValue()[i] : 0;
        out[i] = x ^ y;
    }
    return PYXBuffer(16, out);
}

// Only the slots that lie wholly in the file are read: a short file then
// fails the hash check instead of a read past its end.
PYXBuffer FileDBStorage::computePasswordDatabaseHash(FileDBBinaryFile& file,
                                                     const PYXASNCBuffer& password,
                                                     const PYXKRYAlgorithmFactory& factory,
                                                     const FileDBHeader& header) {
    unsigned char acc[16];
    md5Term(factory, header.getBuffer(), FileDBHeader::kDatabaseHashedSize, password, acc);
    std::uint32_t length = header.getFixedRecordLength();
    std::uint32_t count = header.getRecordsAllocated();
    if (count != 0 && length != 0) {
        std::uint64_t size = static_cast<std::uint64_t>(file.getSize());
        std::uint64_t fit = size > FileDBHeader::kSize ? (size - FileDBHeader::kSize) / length : 0;
        if (fit < count) {
            // Not the file's hash whatever the slots hold.
            acc[0] ^= 0x01;
            acc[15] ^= 0x80;
            count = static_cast<std::uint32_t>(fit);
        }
        std::vector<unsigned char> slot(length);
        unsigned char term[16];
        file.setPosition(FileDBHeader::kSize, 1);
        for (std::uint32_t i = 0; i < count; ++i) {
            file.read(slot.data(), length);
            md5Term(factory, slot.data(), length, password, term);
            xorInto(acc, term);
        }
    }
    return PYXBuffer(16, acc);
}

PYXBuffer FileDBStorage::computePasswordDatabaseHash(const PYXASNCBuffer& password,
                                                     const PYXKRYAlgorithmFactory& factory,
                                                     const FileDBHeader& oldHeader,
                                                     const FileDBHeader& newHeader) {
    unsigned char acc[16];
    std::memcpy(acc, oldHeader.getPasswordDatabaseHash().getValue(), 16);
    unsigned char term[16];
    md5Term(factory, oldHeader.getBuffer(), FileDBHeader::kDatabaseHashedSize, password, term);
    xorInto(acc, term);
    md5Term(factory, newHeader.getBuffer(), FileDBHeader::kDatabaseHashedSize, password, term);
    xorInto(acc, term);
    return PYXBuffer(16, acc);
}

PYXBuffer FileDBStorage::computePasswordDatabaseHash(const FileDBBuffer& newSlot) const {
    unsigned char acc[16];
    std::memcpy(acc, m_header->getPasswordDatabaseHash().getValue(), 16);
    unsigned char term[16];
    md5Term(m_info->getKRYAlgorithmFactory(), newSlot.data(), newSlot.getLength(), password(),
            term);
    xorInto(acc, term);
    return PYXBuffer(16, acc);
}

PYXBuffer FileDBStorage::computePasswordDatabaseHash(const FileDBBuffer& oldSlot,
                                                     const FileDBBuffer& newSlot) const {
    unsigned char acc[16];
    std::memcpy(acc, m_header->getPasswordDatabaseHash().getValue(), 16);
    unsigned char term[16];
    const PYXKRYAlgorithmFactory& factory = m_info->getKRYAlgorithmFactory();
    md5Term(factory, oldSlot.data(), oldSlot.getLength(), password(), term);
    xorInto(acc, term);
    md5Term(factory, newSlot.data(), newSlot.getLength(), password(), term);
    xorInto(acc, term);
    return PYXBuffer(16, acc);
}

void FileDBStorage::writeSlot(std::uint32_t position, const FileDBBuffer& slot) {
    saveRegion(position, slot.getLength());
    syncJournal();
    m_file.setPosition(position, 1);
    m_file.write(slot.data(), slot.getLength());
}

void FileDBStorage::storeDatabaseHash(const PYXBuffer& hash) {
    FileDBHeader copy(*m_header, m_info->getKRYAlgorithmFactory());
    copy.setPasswordDatabaseHash(hash);
    saveRegion(0, FileDBHeader::kSize);
    syncJournal();
    copy.write(m_file);
    *m_header = copy;
}

PYXMutex& FileDBStorage::getMutex() {
    return m_mutex;
}

const PYXDBConnectInfo::FILE& FileDBStorage::getConnectInfo() const {
    return *m_info;
}

const FileDBHeader& FileDBStorage::getHeader() const {
    return *m_header;
}

const PYXConstString& FileDBStorage::getFileName() const {
    return m_name;
}

std::uint32_t FileDBStorage::getLastRecordID() const {
    return m_lastRecordID;
}

bool FileDBStorage::getPurgeFlag() const {
    return m_purge;
}

const PYXASNCBuffer& FileDBStorage::password() const {
    return m_info->getLogicalDBPassword().get();
}

// ---------------------------------------------------------------------------
// The undo journal

PYXString FileDBStorage::journalName() const {
    return PYXString(key(m_name).c_str()) + ".jnl";
}

FileDBStorage::Change::Change(FileDBStorage& storage) : m_storage(storage), m_done(false) {
    m_storage.beginChange();
}

FileDBStorage::Change::~Change() {
    if (!m_done) {
        try {
            m_storage.abortChange();
        } catch (...) {
        }
    }
}

void FileDBStorage::Change::commit() {
    m_done = true;
    m_storage.endChange();
}

void FileDBStorage::beginChange() {
    if (m_changeDepth++ > 0 || !FILEDB_JOURNAL())
        return;
    try {
        m_originalSize = static_cast<std::uint32_t>(m_file.getSize());
        m_saved.clear();
        std::string path = osPath(journalName());
        // The journal is the lock holder's: a file that another image
        // replaced is no longer this process's to change. Only a holder
        // replaces the file, so the answer holds until the lock goes.
        if (!m_file.isCurrent())
            fail(__LINE__, PYXDB_ERR_DB_LOCK_FAILED);
        m_journal =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_journal < 0)
            throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_WRITE_FAILED, "pyx_open",
                                 errno);
        std::vector<unsigned char> head(8);
        std::memcpy(head.data(), m_group.empty() ? kJournalMagic : kGroupJournalMagic, 4);
        putWord(head.data() + 4, m_originalSize);
        if (!m_group.empty()) {
            head.resize(12 + m_group.size());
            putWord(head.data() + 8, static_cast<std::uint32_t>(m_group.size()));
            std::memcpy(head.data() + 12, m_group.data(), m_group.size());
        }
        writeAll(m_journal, head.data(), head.size());
        m_journalSynced = false;
        m_journalNamed = false;
    } catch (...) {
        if (m_journal >= 0) {
            ::close(m_journal);
            m_journal = -1;
            ::unlink(osPath(journalName()).c_str());
        }
        m_changeDepth = 0;
        throw;
    }
}

void FileDBStorage::saveRegion(std::uint32_t offset, std::uint32_t length) {
    if (m_changeDepth == 0 || m_journal < 0 || offset >= m_originalSize)
        return;
    for (const auto& s : m_saved)
        if (s.first == offset && s.second >= length)
            return;
    if (length > m_originalSize - offset)
        length = m_originalSize - offset;
    std::vector<unsigned char> record(12 + static_cast<std::size_t>(length));
    putWord(record.data(), offset);
    putWord(record.data() + 4, length);
    m_file.setPosition(offset, 1);
    m_file.read(record.data() + 8, length);
    putWord(record.data() + 8 + length, fnv(2166136261u, record.data(), 8 + length));
    writeAll(m_journal, record.data(), record.size());
    m_journalSynced = false;
    m_saved.emplace_back(offset, length);
}

void FileDBStorage::syncJournal() {
    if (m_changeDepth == 0 || m_journal < 0 || m_journalSynced)
        return;
    ::fdatasync(m_journal);
    if (!m_journalNamed) {
        syncDirectoryOf(osPath(journalName()));
        m_journalNamed = true;
    }
    m_journalSynced = true;
}

void FileDBStorage::endChange() {
    if (--m_changeDepth > 0 || m_journal < 0)
        return;
    m_file.sync();
    ::close(m_journal);
    m_journal = -1;
    // A change of a group keeps its journal until the whole group is done.
    if (m_group.empty())
        removeJournal();
}

bool FileDBStorage::removeJournal() {
    std::string path = osPath(journalName());
    FILEDB_BEFORE_WRITE();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    syncDirectoryOf(path);
    return true;
}

// A change that failed half-way is undone at once, so the file and the
// header in memory agree again.
void FileDBStorage::abortChange() {
    if (--m_changeDepth > 0)
        return;
    if (m_journal >= 0) {
        ::close(m_journal);
        m_journal = -1;
        rollBack(m_file);
    }
    FileDBHeader reread(m_info->getKRYAlgorithmFactory(), m_file);
    *m_header = reread;
}

namespace {

// The path of the group marker a group journal names, or empty.
std::string groupOfJournal(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), kGroupJournalMagic, 4) != 0)
        return std::string();
    std::uint32_t n = getWord(bytes.data() + 8);
    if (bytes.size() - 12 < n)
        return std::string();
    return std::string(reinterpret_cast<const char*>(bytes.data()) + 12, n);
}

std::vector<unsigned char> readWhole(const std::string& path, std::size_t limit) {
    std::vector<unsigned char> bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return bytes;
    unsigned char chunk[65536];
    while (bytes.size() < limit) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

// The journals of a group marker.
std::vector<std::string> journalsOfGroup(const std::string& marker) {
    std::vector<std::string> out;
    std::vector<unsigned char> bytes = readWhole(marker, 1 << 20);
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kGroupMarkerMagic, 4) != 0)
        return out;
    std::uint32_t count = getWord(bytes.data() + 4);
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count && bytes.size() - at >= 4; ++i) {
        std::uint32_t n = getWord(bytes.data() + at);
        if (bytes.size() - at - 4 < n)
            break;
        out.emplace_back(reinterpret_cast<const char*>(bytes.data()) + at + 4, n);
        at += 4 + static_cast<std::size_t>(n);
    }
    return out;
}

// A marker goes once no journal of its group is left to decide.
void releaseGroup(const std::string& marker) {
    for (const std::string& journal : journalsOfGroup(marker))
        if (groupOfJournal(readWhole(journal, 16 + marker.size())) == marker)
            return;
    ::unlink(marker.c_str());
    syncDirectoryOf(marker);
}

}  // namespace

// A group journal is rolled back only while its group's marker exists: the
// marker's removal is the moment the whole group took effect.
void FileDBStorage::rollBack(FileDBBinaryFile& file) {
    std::string path = osPath(journalName());
    if (!journalExists(path))
        return;
    std::vector<unsigned char> bytes = readWhole(path, SIZE_MAX);
    std::string group = groupOfJournal(bytes);
    bool apply = false;
    std::size_t at = 8;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kJournalMagic, 4) == 0) {
        apply = true;
    } else if (!group.empty()) {
        apply = FileDBBinaryFile::exists(PYXConstString(group.c_str()));
        at = 12 + group.size();
    }
    if (apply) {
        std::uint32_t originalSize = getWord(bytes.data() + 4);
        std::vector<std::pair<std::size_t, std::uint32_t>> records;
        while (bytes.size() - at >= 12) {
            std::uint32_t length = getWord(bytes.data() + at + 4);
            if (bytes.size() - at - 12 < length)
                break;
            std::uint32_t check = getWord(bytes.data() + at + 8 + length);
            if (check != fnv(2166136261u, bytes.data() + at, 8 + length))
                break;
            records.emplace_back(at, length);
            at += 12 + static_cast<std::size_t>(length);
        }
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            std::uint32_t offset = getWord(bytes.data() + it->first);
            file.setPosition(offset, 1);
            file.write(bytes.data() + it->first + 8, it->second);
        }
        if (static_cast<std::uint64_t>(file.getSize()) != originalSize)
            file.setSize(originalSize);
        file.sync();
    }
    // A journal without its head was cut short before the file changed.
    // One that stays would undo later changes at the next open.
    if (!removeJournal())
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_CORRUPTION, "pyx_unlink",
                             errno);
    if (!group.empty() && FileDBBinaryFile::exists(PYXConstString(group.c_str())))
        releaseGroup(group);
}

// ---------------------------------------------------------------------------
// Changes of several files as one

namespace {

// Markers of groups that a kill cut short before any journal named them.
// Only the holder of the first file's lock makes markers beside it, and
// this process holds it.
void releaseDeadGroups(const std::string& firstFile) {
    std::string::size_type at = firstFile.find_last_of('/');
    std::string dir = at == std::string::npos ? "." : at == 0 ? "/" : firstFile.substr(0, at);
    std::string prefix = (at == std::string::npos ? firstFile : firstFile.substr(at + 1)) + ".grp.";
    std::vector<std::string> found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                found.push_back(dir + "/" + e->d_name);
        ::closedir(d);
    }
    for (const std::string& marker : found) releaseGroup(marker);
}

}  // namespace

std::string FileDBStorage::beginGroup(const std::vector<FileDBStorage*>& members) {
    std::vector<unsigned char> bytes(8);
    std::memcpy(bytes.data(), kGroupMarkerMagic, 4);
    putWord(bytes.data() + 4, static_cast<std::uint32_t>(members.size()));
    for (FileDBStorage* m : members) {
        std::string journal = osPath(m->journalName());
        unsigned char n[4];
        putWord(n, static_cast<std::uint32_t>(journal.size()));
        bytes.insert(bytes.end(), n, n + 4);
        bytes.insert(bytes.end(), journal.begin(), journal.end());
    }
    std::string first = key(members.front()->m_name);
    for (char& c : first)
        if (c == '\\')
            c = '/';
    releaseDeadGroups(first);
    std::string marker = first + ".grp.XXXXXX";
    int fd = ::mkstemp(&marker[0]);
    if (fd < 0)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_WRITE_FAILED, "pyx_open",
                             errno);
    try {
        writeAll(fd, bytes.data(), bytes.size());
        if (::fsync(fd) != 0)
            throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_WRITE_FAILED, "fsync",
                                 errno);
    } catch (...) {
        ::close(fd);
        ::unlink(marker.c_str());
        throw;
    }
    ::close(fd);
    syncDirectoryOf(marker);
    for (FileDBStorage* m : members) m->m_group = marker;
    return marker;
}

void FileDBStorage::commitGroup(const std::string& marker,
                                const std::vector<FileDBStorage*>& members) {
    FILEDB_BEFORE_WRITE();
    if (::unlink(marker.c_str()) != 0)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_WRITE_FAILED, "pyx_unlink",
                             errno);
    syncDirectoryOf(marker);
    // Done: what is left are journals that no longer undo anything.
    for (FileDBStorage* m : members) {
        m->m_group.clear();
        m->removeJournal();
    }
}

void FileDBStorage::abortGroup(const std::string& marker,
                               const std::vector<FileDBStorage*>& members,
                               const PYXASNCBuffer& password) {
    for (FileDBStorage* m : members) {
        try {
            m->rollBack(m->m_file);
            FileDBHeader reread(m->m_info->getKRYAlgorithmFactory(), m->m_file);
            *m->m_header = reread;
            m->m_info->setLogicalDBPassword(password);
        } catch (...) {
        }
        m->m_group.clear();
    }
    ::unlink(marker.c_str());
    syncDirectoryOf(marker);
}
