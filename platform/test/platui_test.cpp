// Scripted dialogs and message boxes.
#include "platui.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace ui = pyxplat::ui;

namespace {

class Ui : public ::testing::Test {
protected:
    pyxtest::PlatformSandbox sandbox;

    // A fresh script file for each call, so that answers start from its top.
    void script(const std::string& lines) {
        const std::string path = sandbox.root() + "/script" + std::to_string(++count_);
        pyxtest::write_file(path, lines);
        sandbox.set("PYX_PLATFORM_UI_SCRIPT", path);
    }

    std::vector<std::string> records() {
        std::istringstream in(pyxtest::read_file(sandbox.root() + "/run/ui.log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    std::string last_record() {
        auto r = records();
        return r.empty() ? std::string() : r.back();
    }

private:
    int count_ = 0;
};

TEST_F(Ui, MessageBoxTakesTheAnswersItsButtonsAllow) {
    struct Case {
        const char* name;
        ui::Buttons buttons;
        const char* line;
        int safest;
        int answer;
        const char* tail;
    };
    const Case cases[] = {
        {"yes", ui::Buttons::YesNo, "YES", 0, ui::kIdYes, "-> YES [script]"},
        {"no", ui::Buttons::YesNo, "NO", 0, ui::kIdNo, "-> NO [script]"},
        {"lower case", ui::Buttons::YesNoCancel, "cancel", 0, ui::kIdCancel, "-> CANCEL [script]"},
        {"cancel on yes-no", ui::Buttons::YesNo, "CANCEL", 0, ui::kIdNo,
         "-> NO [script: cannot take \"CANCEL\"]"},
        {"ok on yes-no-cancel", ui::Buttons::YesNoCancel, "OK", 0, ui::kIdCancel,
         "-> CANCEL [script: cannot take \"OK\"]"},
        {"yes on ok", ui::Buttons::Ok, "YES", 0, ui::kIdOk, "-> OK [script: cannot take \"YES\"]"},
        {"path on a box", ui::Buttons::YesNo, "PATH /x", 0, ui::kIdNo,
         "-> NO [script: cannot take \"PATH /x\"]"},
        {"the caller's safest", ui::Buttons::YesNo, "maybe", ui::kIdYes, ui::kIdYes,
         "-> YES [script: cannot take \"maybe\"]"},
        {"blank line", ui::Buttons::YesNo, "", 0, ui::kIdNo, "-> NO [script: cannot take \"\"]"},
    };
    for (const Case& c : cases) {
        script(std::string(c.line) + "\r\n");
        EXPECT_EQ(ui::message_box("T", "x", c.buttons, ui::Icon::None, c.safest), c.answer)
            << c.name;
        const std::string r = last_record();
        EXPECT_EQ(r.substr(r.find(" -> ") + 1), c.tail) << c.name;
    }
}

TEST_F(Ui, RecordShowsTheBoxOnOneLine) {
    script("YES\n");
    ui::message_box("Title", "first\n second\r", ui::Buttons::YesNoCancel, ui::Icon::Question);
    EXPECT_EQ(
        records(),
        std::vector<std::string>{
            "message \"Title\" \"first\\n second\\r\" buttons yes-no-cancel icon question -> YES "
            "[script]"});
}

TEST_F(Ui, WithoutAnAnswerEachBoxTakesItsSafest) {
    struct Case {
        const char* name;
        bool withScript;
        ui::Buttons buttons;
        int answer;
        const char* tail;
    };
    const Case cases[] = {
        {"no script: yes-no", false, ui::Buttons::YesNo, ui::kIdNo,
         "-> NO [safest: no script, no terminal]"},
        {"no script: yes-no-cancel", false, ui::Buttons::YesNoCancel, ui::kIdCancel,
         "-> CANCEL [safest: no script, no terminal]"},
        {"no script: ok", false, ui::Buttons::Ok, ui::kIdOk,
         "-> OK [safest: no script, no terminal]"},
        {"script ended", true, ui::Buttons::YesNo, ui::kIdNo, "-> NO [safest: script ended]"},
    };
    for (const Case& c : cases) {
        if (c.withScript)
            script("");
        else
            sandbox.set("PYX_PLATFORM_UI_SCRIPT", "");
        // Tests never read from a terminal.
        EXPECT_EQ(ui::message_box("T", "x", c.buttons, ui::Icon::None), c.answer) << c.name;
        const std::string r = last_record();
        EXPECT_EQ(r.substr(r.find(" -> ") + 1), c.tail) << c.name;
    }
}

TEST_F(Ui, AnswersAreTakenInOrderAcrossBoxes) {
    script("NO\nYES\n");
    EXPECT_EQ(ui::message_box("T", "a", ui::Buttons::YesNo, ui::Icon::None), ui::kIdNo);
    EXPECT_EQ(ui::message_box("T", "b", ui::Buttons::YesNo, ui::Icon::None), ui::kIdYes);
    EXPECT_EQ(ui::message_box("T", "c", ui::Buttons::YesNo, ui::Icon::None), ui::kIdNo);
    EXPECT_EQ(records().size(), 3u);
}

TEST_F(Ui, FolderChooserAsksAgainUntilAccepted) {
    script("PATH /first one\nOK\nPATH\nCANCEL\n");
    ui::FolderChooser chooser;
    chooser.templateId = 141;
    chooser.caption = "Choose";
    chooser.labels = {"&Path:"};
    chooser.startFolder = "/";
    chooser.path = "/start";
    std::vector<std::string> offered;
    int answer = ui::choose_folder(chooser, [&](std::string& p) {
        offered.push_back(p);
        return false;
    });
    EXPECT_EQ(answer, ui::kIdCancel);
    EXPECT_EQ(offered, (std::vector<std::string>{"/first one", "/first one", ""}));
    auto r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(
        r[0],
        "folder 141 \"Choose\" \"&Path:\" start \"/\" path \"/start\" -> PATH /first one [script]");
    EXPECT_EQ(r[3].substr(r[3].find(" -> ")), " -> CANCEL [script]");
}

TEST_F(Ui, FileOpenKeepsAskingForAFileThatMustExist) {
    const std::string file = sandbox.root() + "/lib dir/plug.dll";
    pyxtest::run("mkdir -p '" + sandbox.root() + "/lib dir'");
    pyxtest::write_file(file, "x");
    script("FILE /no/such.dll\nFILE " + file + "\n");
    ui::FileOpen dialog;
    dialog.filter = "Plugins (*.dll)|*.dll||";
    dialog.mustExist = true;
    EXPECT_EQ(ui::open_file(dialog), ui::kIdOk);
    EXPECT_EQ(dialog.path, file);
    EXPECT_EQ(dialog.fileName, "plug.dll");
    auto r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(r[0].find("-> FILE /no/such.dll [script: no such file]"), std::string::npos) << r[0];

    script("CANCEL\n");
    EXPECT_EQ(ui::open_file(dialog), ui::kIdCancel);
}

// A dialog that keeps what its notifications saw.
class Probe : public ui::Dialog {
public:
    Probe() : Dialog(7, "Probe") {
        ui::Control c;
        c.id = 10;
        c.kind = ui::ControlKind::Radio;
        c.label = "A";
        c.group = 1;
        c.checked = true;
        add(c);
        c.id = 11;
        c.label = "B";
        c.checked = false;
        add(c);
        c = ui::Control();
        c.id = 20;
        c.kind = ui::ControlKind::Edit;
        c.label = "Name";
        add(c);
        c.id = 21;
        c.readOnly = true;
        add(c);
        c = ui::Control();
        c.id = 30;
        c.kind = ui::ControlKind::DropDown;
        c.items = {"one", "two words"};
        c.selection = 0;
        add(c);
        c = ui::Control();
        c.id = 40;
        c.kind = ui::ControlKind::Button;
        c.label = "Go";
        add(c);
        c.id = ui::kIdOk;
        c.label = "OK";
        add(c);
        add_system_menu_entry(99, "&About");
    }
    std::vector<std::string> seen;

protected:
    void on_command(int id) override {
        seen.push_back("click " + std::to_string(id));
        Dialog::on_command(id);
    }
    void on_selection_change(int id) override {
        seen.push_back("select " + std::to_string(selection(id)));
    }
    void on_system_menu(int id) override { seen.push_back("menu " + std::to_string(id)); }
};

TEST_F(Ui, DialogControlsFollowTheScript) {
    script("CHECK 11\nFIELD 20 a b  c\nSELECT 30 two words\nCLICK 40\nSYSMENU 99\nCLICK 1\n");
    Probe p;
    EXPECT_EQ(p.run_modal(), ui::kIdOk);
    EXPECT_FALSE(p.checked(10));
    EXPECT_TRUE(p.checked(11));
    EXPECT_EQ(p.text(20), "a b  c");
    EXPECT_EQ(p.selection(30), 1);
    EXPECT_EQ(p.seen, (std::vector<std::string>{"select 1", "click 40", "menu 99", "click 1"}));
    auto r = records();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0],
              "dialog 7 \"Probe\" menu 99 \"&About\" controls 10 radio \"A\" checked; 11 radio "
              "\"B\" unchecked; "
              "20 edit \"Name\" = \"\"; 21 edit \"Name\" = \"\" read-only; 30 drop-down \"\" items "
              "\"one\" "
              "\"two words\" = \"one\"; 40 button \"Go\"; 1 button \"OK\" -> CHECK 11 [script]");
}

TEST_F(Ui, DialogLinesItCannotTakeCancelIt) {
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"read-only field", "FIELD 21 x"}, {"unknown item", "SELECT 30 three"},
        {"no such control", "CLICK 77"},   {"check on a button", "CHECK 40"},
        {"click on an edit", "CLICK 20"},  {"unknown menu entry", "SYSMENU 98"},
        {"no number", "CLICK x"},          {"message answer", "YES"},
        {"unknown word", "PRESS 40"},
    };
    for (const Case& c : cases) {
        script(std::string(c.line) + "\nCLICK 1\n");
        Probe p;
        EXPECT_EQ(p.run_modal(), ui::kIdCancel) << c.name;
        EXPECT_EQ(p.seen, std::vector<std::string>{"click 2"}) << c.name;
        const std::string r = last_record();
        EXPECT_EQ(r.substr(r.find(" -> ")),
                  std::string(" -> CANCEL [script: cannot take \"") + c.line + "\"]")
            << c.name;
    }
}

// A dialog whose Cancel does not close it still ends once no answer is left.
class Stubborn : public ui::Dialog {
public:
    Stubborn() : Dialog(8, "Stubborn") {}

protected:
    void on_cancel() override {}
};

TEST_F(Ui, DialogEndsWhenTheScriptEnds) {
    script("");
    Stubborn s;
    EXPECT_EQ(s.run_modal(), ui::kIdCancel);
    EXPECT_EQ(last_record(), "dialog 8 \"Stubborn\" controls -> CANCEL [safest: script ended]");
}

}  // namespace
