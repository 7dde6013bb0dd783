// File access and the field buffer.
#include <gtest/gtest.h>

#include "dbfiletestutil.h"
#include "filedbbinaryfile.h"
#include "filedbbuffer.h"

using dbtest::code_of;

TEST(FileDBBuffer, PutWritesBigEndianIntegersAndLengthPrefixedStrings) {
    struct Case {
        const char* name;
        std::function<void(FileDBBuffer&)> put;
        std::string expected;
    };
    const Case cases[] = {
        {"integer 1", [](FileDBBuffer& b) { b.put(std::uint32_t{1}); }, std::string("\0\0\0\1", 4)},
        {"3-byte string", [](FileDBBuffer& b) { b.put(PYXBuffer(3, (const unsigned char*)"abc")); },
         std::string("\0\0\0\3abc", 7)},
        {"empty string", [](FileDBBuffer& b) { b.put(PYXBuffer()); }, std::string(4, '\0')},
    };
    for (const Case& c : cases) {
        FileDBBuffer b(16);
        c.put(b);
        EXPECT_EQ(c.expected.size(), b.getPosition()) << c.name;
        EXPECT_EQ(pyxtest::hex(c.expected), pyxtest::hex(b.data(), c.expected.size())) << c.name;
    }
}

TEST(FileDBBuffer, BoundsAnswer571002AndMoveNothing) {
    FileDBBuffer b(8);
    b.put(std::uint32_t{7});
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, code_of([&] { b.put((const unsigned char*)"12345", 5); }));
    EXPECT_EQ(4u, b.getPosition());
    EXPECT_EQ(std::string(4, '\0'), std::string((const char*)b.data() + 4, 4));
    b.put((const unsigned char*)"1234", 4);  // ends exactly at the length
    EXPECT_EQ(8u, b.getPosition());
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, code_of([&] { b.setPosition(8); }));
    b.setPosition(0);
    std::uint32_t v = 0;
    b.get(v);
    EXPECT_EQ(7u, v);

    FileDBBuffer s(8);
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT,
              code_of([&] { s.put(PYXBuffer(5, (const unsigned char*)"abcde")); }));
    EXPECT_EQ(0u, s.getPosition());
    s.reset();
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, code_of([&] { s.get(v); }));
    // A length word pointing past the filled bytes reads nothing.
    s.put(std::uint32_t{100});
    s.setPosition(0);
    PYXBuffer out;
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, code_of([&] { s.get(out); }));
    EXPECT_EQ(0u, s.getPosition());
}

TEST(FileDBBinaryFile, ShortReadReportsTheBytesMoved) {
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("f"), std::string(79, 'x'));
    FileDBBinaryFile f(dir.file("f").c_str(), PYXDBConnectInfo::ACCESS_READONLY);
    unsigned char bytes[80];
    std::string message;
    EXPECT_EQ(PYXDB_ERR_DB_READ_FAILED, code_of([&] { f.read(bytes, 80); }, &message));
    EXPECT_EQ("pyx_read() returned error 79", message);
}

// A slot loaded at an offset is the file's bytes there, whatever the
// buffer held before; a string of it read as a view is the same bytes as a
// copy would be, and a length past the slot gives no view.
TEST(FileDBBuffer, ALoadedSlotIsTheFileBytesAndItsStringsCanBeViewed) {
    pyxtest::TempDir dir;
    std::string slot = std::string("\0\0\0\1\0\0\0\3abc\0\0\0\x40z", 16);
    pyxtest::write_file(dir.file("f"), "head" + slot + "tail");
    FileDBBinaryFile f(dir.file("f").c_str(), PYXDBConnectInfo::ACCESS_READONLY);
    FileDBBuffer b(16);
    b.put(PYXBuffer(12, (const unsigned char*)"stale bytes!"));
    b.load(f, 4);
    EXPECT_EQ(pyxtest::hex(slot), pyxtest::hex(b.data(), 16));
    b.setPosition(0);
    std::uint32_t v = 0;
    b.get(v);
    EXPECT_EQ(1u, v);
    PYXASNCBuffer view;
    b.get(view);
    EXPECT_EQ("abc", std::string((const char*)view.current, view.remaining));
    EXPECT_EQ(11u, b.getPosition());
    EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, code_of([&] { b.get(view); }));
    EXPECT_EQ(11u, b.getPosition());
    // The file's position is the load's own business: a read goes on from where it was.
    unsigned char first[4];
    f.setPosition(0, 1);
    b.load(f, 4);
    f.read(first, 4);
    EXPECT_EQ("head", std::string((const char*)first, 4));
    // A slot that runs past the end of the file reports the bytes it moved.
    std::string message;
    EXPECT_EQ(PYXDB_ERR_DB_READ_FAILED, code_of([&] { b.load(f, 12); }, &message));
    EXPECT_EQ("pyx_read() returned error 12", message);
}

TEST(FileDBBinaryFile, OpenFailuresAndClosedFiles) {
    pyxtest::TempDir dir;
    FileDBBinaryFile f;
    unsigned char b[1];
    std::string message;
    EXPECT_EQ(PYXDB_ERR_DB_NOT_OPENED, code_of([&] { f.read(b, 1); }));
    EXPECT_EQ(
        PYXDB_ERR_DB_OPEN_FAILED,
        code_of(
            [&] { f.openExisting(dir.file("missing").c_str(), PYXDBConnectInfo::ACCESS_READONLY); },
            &message));
    EXPECT_EQ("pyx_openSharedRead() returned error 2", message);
    f.openNew(dir.file("new").c_str());
    EXPECT_EQ(PYXDB_ERR_DB_ALREADY_OPENED, code_of([&] { f.openTmpFile(); }));
    f.close();
    EXPECT_EQ(PYXDB_ERR_DB_CREATE_FAILED,
              code_of([&] { f.openNew(dir.file("new").c_str()); }, &message));
    EXPECT_EQ("pyx_openExclusive() returned error 17", message);
    std::string mode;
    pyxtest::run("stat -c %a '" + dir.file("new") + "'", &mode);
    EXPECT_EQ("600\n", mode);
}

TEST(FileDBBinaryFile, SeekOriginsAndSize) {
    pyxtest::TempDir dir;
    FileDBBinaryFile f;
    f.openNew(dir.file("f").c_str());
    f.write((const unsigned char*)"0123456789", 10);
    EXPECT_EQ(2, f.setPosition(2, 1));
    EXPECT_EQ(5, f.setPosition(3, 2));
    EXPECT_EQ(8, f.setPosition(-2, 3));
    EXPECT_EQ(4, f.setPosition(4, 9));  // unknown origin counts as the start
    f.setSize(4);
    EXPECT_EQ(4, f.getSize());
    f.setSize(6);
    unsigned char b[6];
    f.setPosition(0, 1);
    f.read(b, 6);
    EXPECT_EQ(std::string("0123\0\0", 6), std::string((const char*)b, 6));
}
