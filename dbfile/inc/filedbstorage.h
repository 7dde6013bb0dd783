// The base of the three typed record files: one open file with its header,
// the password database hash kept by XOR through every change, resizing,
// purging, and the process-wide table of open files.
//
// Every change of the file is atomic against a crash: before its first
// write an undo journal (the file name and ".jnl", 0600) receives the file's
// length and the old bytes of each region about to be overwritten; the
// journal goes when the change is complete. The next open that holds the
// file's lock, of either mode, rolls a leftover journal back before its
// checks (a reader that may not write the file answers 574018). Resize and
// purge write a whole new image beside the file and rename it over the file.
//
// A change of several files as one (a group): a marker file beside the
// first names the journals of all; each file's journal names the marker and
// stays after its file's change; removing the marker makes the whole group
// take effect. A journal whose marker is still there is rolled back.
#ifndef FILEDBSTORAGE_H
#define FILEDBSTORAGE_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asnbuffer.h"
#include "filedbbinaryfile.h"
#include "filedbbuffer.h"
#include "filedbheader.h"
#include "pyxbuffer.h"
#include "pyxconststring.h"
#include "pyxdbmanager.h"
#include "pyxmutex.h"
#include "pyxstring.h"

class FileDBStorage {
public:
    static constexpr std::uint32_t kStatusInUse = 1;
    static constexpr std::uint32_t kStatusDeleted = 2;
    static constexpr std::uint32_t kNewRecordLength = 5000;
    static constexpr std::uint32_t kResizeStep = 1000;
    // The format keeps times as signed 32-bit seconds: up to 2038-01-19
    // 03:14:07 UTC.
    static constexpr std::time_t kLatestTime = 0x7FFFFFFF;

    virtual ~FileDBStorage();
    virtual void validateMinorVersionNumber() = 0;
    virtual void validateFileType() = 0;
    // Loads the indexes; the highest record ID found.
    virtual std::uint32_t buildIndexes() = 0;
    // True for the own class name only.
    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();

    // Creates an empty file of exactly 80 bytes (574004 when it exists).
    static void newFile(const PYXDBConnectInfo::FILE& info, const PYXConstString& name,
                        unsigned char minorVersion, const char fileType[8]);
    // The storage open under this name with one more user, or null.
    // 574016 another password, 574010 read-write onto read-only, 574006
    // another kind of table.
    static FileDBStorage* connectFile(const PYXDBConnectInfo::FILE& info,
                                      const PYXConstString& name, const PYXString& className);
    static FileDBStorage* findFileMap(const PYXConstString& name);
    static void insertFileMap(const PYXConstString& name, FileDBStorage* storage,
                              const PYXString& className);
    // Users left; at 0 the entry is gone and the caller deletes the storage.
    static std::uint32_t removeFileMap(const PYXConstString& name);
    // Forgets every entry (the storages are not deleted).
    static void clearFileMap();

    unsigned char getMajorVersion() const;
    std::uint32_t getPasswordExpirationTime() const;
    PYXString getLabel() const;
    // 0 never expires; otherwise expired when not later than now.
    bool hasPasswordExpired() const;
    void setMinorVersion(unsigned char minor);
    // 571002 for a time the format cannot hold (negative, after 2038).
    void setPasswordExpirationTime(std::time_t time);
    void setLabel(const PYXString& label);
    void incrRecordsAllocated();
    // 574016: old password wrong, or new equals old.
    void setPassword(const PYXASNCBuffer& oldPassword, const PYXASNCBuffer& newPassword,
                     std::time_t expiration);

    static bool isRecordDeleted(FileDBBuffer& buffer);
    // Grows every slot so that a record of this length fits.
    void resize(std::uint32_t required);
    // Rewrites the file without the slots not in use.
    void purge();

    static PYXBuffer xorMD5Hashes(const PYXBuffer& a, const PYXBuffer& b);
    static PYXBuffer computePasswordDatabaseHash(FileDBBinaryFile& file,
                                                 const PYXASNCBuffer& password,
                                                 const PYXKRYAlgorithmFactory& factory,
                                                 const FileDBHeader& header);
    static PYXBuffer computePasswordDatabaseHash(const PYXASNCBuffer& password,
                                                 const PYXKRYAlgorithmFactory& factory,
                                                 const FileDBHeader& oldHeader,
                                                 const FileDBHeader& newHeader);
    PYXBuffer computePasswordDatabaseHash(const FileDBBuffer& newSlot) const;
    PYXBuffer computePasswordDatabaseHash(const FileDBBuffer& oldSlot,
                                          const FileDBBuffer& newSlot) const;

    // A group change over these storages: beginGroup writes the marker and
    // answers its path; the changes made until commitGroup or abortGroup
    // belong to the group. abortGroup undoes them all and gives the
    // storages the password back.
    static std::string beginGroup(const std::vector<FileDBStorage*>& members);
    static void commitGroup(const std::string& marker, const std::vector<FileDBStorage*>& members);
    static void abortGroup(const std::string& marker, const std::vector<FileDBStorage*>& members,
                           const PYXASNCBuffer& password);

    PYXMutex& getMutex();
    const PYXDBConnectInfo::FILE& getConnectInfo() const;
    const FileDBHeader& getHeader() const;
    const PYXConstString& getFileName() const;
    std::uint32_t getLastRecordID() const;
    bool getPurgeFlag() const;

protected:
    // Opens an existing file and checks it.
    FileDBStorage(const PYXDBConnectInfo::FILE& info, const PYXConstString& name);

    // A change of the file: the journal is written at the outermost begin
    // and removed at the matching end. Nested scopes join the outer one.
    class Change {
    public:
        explicit Change(FileDBStorage& storage);
        ~Change();
        void commit();

    private:
        FileDBStorage& m_storage;
        bool m_done;
    };
    // Keeps the region's present bytes in the journal before they change.
    void saveRegion(std::uint32_t offset, std::uint32_t length);
    // Makes what the journal holds durable; called before the file's bytes
    // change, so the regions saved until then take one sync.
    void syncJournal();
    // Writes a slot image at a position (a present slot's bytes are saved
    // first) and the header with the given database hash.
    void writeSlot(std::uint32_t position, const FileDBBuffer& slot);
    void storeDatabaseHash(const PYXBuffer& hash);
    const PYXASNCBuffer& password() const;

    std::unique_ptr<PYXDBConnectInfo::FILE> m_info;
    FileDBBinaryFile m_file;
    std::unique_ptr<FileDBHeader> m_header;
    std::unique_ptr<FileDBBuffer> m_bufferA;
    std::unique_ptr<FileDBBuffer> m_bufferB;
    std::uint32_t m_lastRecordID;
    bool m_purge;
    PYXMutex m_mutex;

private:
    // Opens that find another process holding the file after a roll-back.
    static constexpr int kRecoverAttempts = 100;

    void openRecovered();
    void beginChange();
    void endChange();
    void abortChange();
    void rollBack(FileDBBinaryFile& file);
    // False when the journal could not be removed.
    bool removeJournal();
    template <typename Edit>
    void changeHeader(Edit edit);
    void rewrite(bool dropUnused, std::uint32_t newLength);
    PYXString journalName() const;

    PYXConstString m_name;
    int m_changeDepth;
    int m_journal;
    // What the journal holds is durable; and its name, once in a change.
    bool m_journalSynced;
    bool m_journalNamed;
    std::uint32_t m_originalSize;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_saved;
    // The marker of the group the changes belong to, or empty.
    std::string m_group;
};

#endif
