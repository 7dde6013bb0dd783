// The tools' own recursive copy and removal.
#include "foldertree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

using installtools::RemoveResult;

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void make_dir(const std::string& path) {
    ASSERT_TRUE(installtools::make_folders(path)) << path;
}

std::string link_target(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

class FolderTree : public ::testing::Test {
protected:
    pyxtest::TempDir dir;
    std::string at(const std::string& name) { return dir.file(name); }
};

TEST_F(FolderTree, CopyKeepsFilesAndFoldersThatHoldFiles) {
    make_dir(at("src/sub/deeper"));
    make_dir(at("src/empty/emptier"));
    make_dir(at("outside"));
    pyxtest::write_file(at("src/a.txt"), "alpha");
    pyxtest::write_file(at("src/sub/deeper/b.txt"), "beta");
    pyxtest::write_file(at("outside/secret"), "s");
    chmod(at("src/a.txt").c_str(), 0640);
    ASSERT_EQ(symlink("a.txt", at("src/link").c_str()), 0);
    ASSERT_EQ(symlink(at("outside").c_str(), at("src/dirlink").c_str()), 0);
    mkfifo(at("src/fifo").c_str(), 0600);

    std::string failed;
    ASSERT_TRUE(installtools::copy_tree(at("src"), at("dst/made/here"), &failed)) << failed;
    const std::string dst = at("dst/made/here");
    EXPECT_EQ(pyxtest::read_file(dst + "/a.txt"), "alpha");
    EXPECT_EQ(pyxtest::read_file(dst + "/sub/deeper/b.txt"), "beta");
    struct stat st;
    ASSERT_EQ(stat((dst + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(is_link(dst + "/link"));
    EXPECT_EQ(link_target(dst + "/link"), "a.txt");
    EXPECT_TRUE(is_link(dst + "/dirlink")) << "a link to a folder is not followed";
    EXPECT_FALSE(exists(dst + "/empty")) << "a folder without files is left out";
    EXPECT_FALSE(exists(dst + "/fifo"));
}

TEST_F(FolderTree, CopyEdges) {
    struct Case {
        const char* name;
        std::vector<std::string> setup;  // shell-free steps: "dir X", "file X", "link X>T"
        std::string source;
        std::string target;
        bool ok;
        std::string failed;  // the folder the failure names
    };
    const Case cases[] = {
        {"missing source copies nothing", {}, "nowhere", "t1", true, ""},
        {"source empty makes the target", {"dir s2"}, "s2", "t2", true, ""},
        {"a file where the target goes",
         {"dir s3", "file s3/x", "file t3"},
         "s3",
         "t3",
         false,
         "t3"},
        {"a file where a subfolder goes",
         {"dir s4/sub", "file s4/sub/x", "dir t4", "file t4/sub"},
         "s4",
         "t4",
         false,
         "t4/sub"},
        {"a link in the target is not followed",
         {"dir s5/sub", "file s5/sub/x", "dir t5", "dir out5", "link t5/sub>out5"},
         "s5",
         "t5",
         false,
         "t5/sub"},
        {"an old copy is replaced",
         {"dir s6", "file s6/x", "dir t6", "file t6/x"},
         "s6",
         "t6",
         true,
         ""},
    };
    for (const Case& c : cases) {
        for (const std::string& step : c.setup) {
            const std::string arg = step.substr(step.find(' ') + 1);
            if (step.rfind("dir ", 0) == 0)
                make_dir(at(arg));
            else if (step.rfind("file ", 0) == 0)
                pyxtest::write_file(at(arg), "new " + arg);
            else
                ASSERT_EQ(symlink(at(arg.substr(arg.find('>') + 1)).c_str(),
                                  at(arg.substr(0, arg.find('>'))).c_str()),
                          0);
        }
        std::string failed;
        EXPECT_EQ(installtools::copy_tree(at(c.source), at(c.target), &failed), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(failed, at(c.failed)) << c.name;
        }
    }
    EXPECT_FALSE(exists(at("t1")));
    EXPECT_TRUE(installtools::folder_exists(at("t2")));
    EXPECT_FALSE(exists(at("out5/x"))) << "nothing was written through the link";
    EXPECT_EQ(pyxtest::read_file(at("t6/x")), "new s6/x");
}

TEST_F(FolderTree, RemoveRefusesWhatWouldReachTooFar) {
    make_dir(at("home/user/files"));
    pyxtest::write_file(at("home/user/files/f"), "f");
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    setenv("HOME", at("home/user").c_str(), 1);
    struct Case {
        const char* name;
        std::string path;
        RemoveResult result;
    };
    const Case cases[] = {
        {"relative", "home/user", RemoveResult::RefusedRelative},
        {"dot relative", "./home", RemoveResult::RefusedRelative},
        {"empty", "", RemoveResult::RefusedRelative},
        {"the root", "/", RemoveResult::RefusedRoot},
        {"the root thrice", "///", RemoveResult::RefusedRoot},
        {"a mounted file system", "/proc", RemoveResult::RefusedRoot},
        {"the home directory", at("home/user"), RemoveResult::RefusedHome},
        {"the home directory with a slash", at("home/user/"), RemoveResult::RefusedHome},
        {"the home directory by backslashes", at("home\\user"), RemoveResult::RefusedHome},
        {"above the home directory", at("home"), RemoveResult::RefusedHome},
        {"above it by dot-dot", at("home/user/files/.."), RemoveResult::RefusedHome},
        {"far above it", dir.path(), RemoveResult::RefusedHome},
        {"nothing there", at("none"), RemoveResult::Absent},
    };
    for (const Case& c : cases) EXPECT_EQ(installtools::remove_tree(c.path), c.result) << c.name;
    EXPECT_EQ(pyxtest::read_file(at("home/user/files/f")), "f");
    EXPECT_EQ(installtools::remove_tree(at("home/user/files")), RemoveResult::Removed);
    EXPECT_FALSE(exists(at("home/user/files")));
    setenv("HOME", saved.c_str(), 1);
}

TEST_F(FolderTree, RemoveNeverFollowsALink) {
    make_dir(at("prog/sub"));
    make_dir(at("prog-old"));
    make_dir(at("outside/inner"));
    pyxtest::write_file(at("prog/sub/x"), "x");
    pyxtest::write_file(at("prog-old/keep"), "k");
    pyxtest::write_file(at("outside/inner/keep"), "k");
    ASSERT_EQ(symlink(at("outside").c_str(), at("prog/sub/link").c_str()), 0);
    ASSERT_EQ(symlink(at("outside/inner/keep").c_str(), at("prog/filelink").c_str()), 0);
    ASSERT_EQ(symlink(at("outside").c_str(), at("proglink").c_str()), 0);

    EXPECT_EQ(installtools::remove_tree(at("proglink")), RemoveResult::Removed);
    EXPECT_FALSE(exists(at("proglink"))) << "the link goes";
    EXPECT_EQ(pyxtest::read_file(at("outside/inner/keep")), "k") << "its target stays";

    EXPECT_EQ(installtools::remove_tree(at("prog")), RemoveResult::Removed);
    EXPECT_FALSE(exists(at("prog")));
    EXPECT_EQ(pyxtest::read_file(at("outside/inner/keep")), "k");
    EXPECT_EQ(pyxtest::read_file(at("prog-old/keep")), "k") << "a sibling with the same beginning";
}

}  // namespace
