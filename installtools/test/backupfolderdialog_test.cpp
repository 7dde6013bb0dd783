// The uninstaller's folder chooser and its path checks, driven by a script.
#include "backupfolderdialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foldertree.h"
#include "platui.h"
#include "testsupport.h"

using installtools::CBackupFolderDialog;
namespace ui = pyxplat::ui;

namespace {

class BackupFolderDialog : public ::testing::Test {
protected:
    pyxtest::PlatformSandbox sandbox;
    int scripts = 0;

    void script(const std::string& lines) {
        const std::string path = sandbox.root() + "/script" + std::to_string(++scripts);
        pyxtest::write_file(path, lines);
        sandbox.set("PYX_PLATFORM_UI_SCRIPT", path);
        unlink((sandbox.root() + "/run/ui.log").c_str());
    }

    // Each record as "<what>: <text> -> <answer>", the text being a message's own.
    std::vector<std::string> shown() {
        std::istringstream in(pyxtest::read_file(sandbox.root() + "/run/ui.log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            const std::string answer =
                line.substr(line.find(" -> ") + 4, line.rfind(" [") - line.find(" -> ") - 4);
            if (line.rfind("message ", 0) == 0) {
                size_t start = line.find("\" \"") + 3;
                out.push_back("message: " + line.substr(start, line.find("\" buttons") - start) +
                              " -> " + answer);
            } else {
                size_t start = line.find(" start \"") + 8;
                out.push_back("folder: " + line.substr(start, line.find('"', start) - start) +
                              " -> " + answer);
            }
        }
        return out;
    }
};

TEST_F(BackupFolderDialog, PathChecks) {
    const std::string root = sandbox.root();
    pyxtest::write_file(root + "/afile", "x");
    struct Case {
        const char* name;
        std::string initial;
        bool create;
        bool ask;
        std::string script;
        int answer;
        std::string path;
        std::vector<std::string> shown;
    };
    const std::string empty = "message: The path can not be empty.  Please enter a path. -> OK";
    const Case cases[] = {
        {"an empty initial path is refused", "", false, false, "", ui::kIdCancel, "", {empty}},
        {"starts in the folder",
         root,
         false,
         false,
         "OK\n",
         ui::kIdOk,
         root,
         {"folder: " + root + " -> OK"}},
        {"starts in the nearest existing parent",
         root + "/a/b/c",
         false,
         false,
         "OK\n",
         ui::kIdOk,
         root + "/a/b/c",
         {"folder: " + root + " -> OK"}},
        {"a trailing separator goes",
         root + "/",
         false,
         false,
         "PATH " + root + "/x//\n",
         ui::kIdOk,
         root + "/x",
         {"folder: " + root + " -> PATH " + root + "/x//"}},
        {"empty path on OK stays",
         root,
         false,
         false,
         "PATH\nOK\nCANCEL\n",
         ui::kIdCancel,
         "",
         {"folder: " + root + " -> PATH", empty, "folder: " + root + " -> CANCEL"}},
        {"without create a missing folder is taken",
         root,
         false,
         false,
         "PATH " + root + "/new1\n",
         ui::kIdOk,
         root + "/new1",
         {"folder: " + root + " -> PATH " + root + "/new1"}},
        {"create after asking",
         root,
         true,
         true,
         "PATH " + root + "/new2/deep\nYES\n",
         ui::kIdOk,
         root + "/new2/deep",
         {"folder: " + root + " -> PATH " + root + "/new2/deep",
          "message: The destination folder: \\n\\n" + root +
              "/new2/deep\\ndoes not exist.  Do you want to create it? -> YES"}},
        {"no to creating stays",
         root,
         true,
         true,
         "PATH " + root + "/new3\nNO\nCANCEL\n",
         ui::kIdCancel,
         "",
         {"folder: " + root + " -> PATH " + root + "/new3",
          "message: The destination folder: \\n\\n" + root +
              "/new3\\ndoes not exist.  Do you want to create it? -> NO",
          "folder: " + root + " -> CANCEL"}},
        {"create without asking",
         root,
         true,
         false,
         "PATH " + root + "/new4\n",
         ui::kIdOk,
         root + "/new4",
         {"folder: " + root + " -> PATH " + root + "/new4"}},
        {"cannot create",
         root,
         true,
         false,
         "PATH " + root + "/afile/sub\nOK\nCANCEL\n",
         ui::kIdCancel,
         "",
         {"folder: " + root + " -> PATH " + root + "/afile/sub",
          "message: Cannot Create Directory -> OK", "folder: " + root + " -> CANCEL"}},
    };
    for (const Case& c : cases) {
        script(c.script);
        CBackupFolderDialog d(c.initial, c.create, c.ask);
        EXPECT_EQ(d.DoModal(), c.answer) << c.name;
        EXPECT_EQ(d.GetPath(), c.path) << c.name;
        EXPECT_EQ(shown(), c.shown) << c.name;
    }
    EXPECT_FALSE(installtools::folder_exists(root + "/new1"));
    EXPECT_TRUE(installtools::folder_exists(root + "/new2/deep"));
    EXPECT_FALSE(installtools::folder_exists(root + "/new3"));
    EXPECT_TRUE(installtools::folder_exists(root + "/new4"));
}

TEST_F(BackupFolderDialog, TemplateAndLabels) {
    script("CANCEL\n");
    CBackupFolderDialog d(sandbox.root(), false, false, false);
    d.DoModal();
    const std::string log = pyxtest::read_file(sandbox.root() + "/run/ui.log");
    EXPECT_EQ(log,
              "folder 141 \"Choose backup directory\" \"Enter or select a destination folder.\" "
              "\"&Path:\" "
              "\"&Folders:\" \"Dri&ves:\" start \"" +
                  sandbox.root() + "\" no path field -> CANCEL [script]\n");
}

TEST_F(BackupFolderDialog, PathHelpers) {
    struct Case {
        const char* name;
        const char* path;
        const char* stripped;
    };
    const Case cases[] = {
        {"plain", "/a/b", "/a/b"},      {"one trailing", "/a/b/", "/a/b"},
        {"several", "/a/b///", "/a/b"}, {"root", "/", "/"},
        {"root twice", "//", "/"},      {"backslash", "C:\\x\\", "C:\\x"},
        {"drive root", "C:\\", "C:\\"}, {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBackupFolderDialog::StripTrailingSeparator(c.path), c.stripped) << c.name;
}

}  // namespace
