// Dialogs and message boxes.
//
// Nothing is drawn: a box takes its answer from the script named by
// PYX_PLATFORM_UI_SCRIPT (one answer a line, taken in order), else from the
// person at the terminal (the same words on standard input), else it takes
// its safest answer. The answers:
//
//   YES  NO  CANCEL  OK            message boxes; OK and CANCEL close a dialog too
//   PATH <folder>                  the folder chooser: the path typed, then OK
//   FILE <path>                    the file-open dialog: the file chosen
//   FIELD <id> <text>              a dialog's edit control gets the text
//   CHECK <id>  UNCHECK <id>       radio buttons and check boxes
//   SELECT <id> <item>             a drop-down list's item
//   CLICK <id>  SYSMENU <id>       a button, an entry of the system menu
//
// A line the current box cannot take is recorded, and the box then takes its
// safest answer. Every box, with the state of its controls and the answer it
// took, is appended to <PYX_PLATFORM_RUNTIME_DIR>/ui.log, one record a line
// (a line end inside a text written as "\n").
#ifndef PLATUI_H
#define PLATUI_H

#include <functional>
#include <string>
#include <vector>

namespace pyxplat {
namespace ui {

struct Answer;

// The answers, as Win32 numbers them.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Icon { None, Error, Warning, Question, Information };

// The answer taken. safest is the answer taken without a usable one (0: the
// box's own, OK, No or Cancel); a caller gives another where "No" would go on.
int message_box(const std::string& title, const std::string& text, Buttons buttons, Icon icon,
                int safest = 0);

// The old-style folder chooser: caption and labels of its template, the
// folder it starts in and the path field.
struct FolderChooser {
    int templateId = 0;
    std::string caption;
    std::vector<std::string> labels;
    std::string startFolder;
    std::string path;
    bool pathField = true;  // false: the plain label stands in its place
};

// kIdOk with chooser.path set, or kIdCancel. Each OK asks accept, which may
// show boxes of its own; false keeps the chooser open for the next answer.
int choose_folder(FolderChooser& chooser,
                  const std::function<bool(std::string& path)>& accept = nullptr);

struct FileOpen {
    std::string filter;      // "Text (*.txt)|*.txt||"
    bool mustExist = false;  // a path that does not exist is refused, the dialog stays
    std::string path;        // out: the full path chosen
    std::string fileName;    // out: its last component
};

// kIdOk or kIdCancel.
int open_file(FileOpen& dialog);

enum class ControlKind { Static, Edit, Button, Radio, Check, DropDown };

struct Control {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string label;
    std::string text;  // an edit control's text
    bool checked = false;
    bool readOnly = false;
    int group = 0;  // radio buttons of one group exclude one another
    std::vector<std::string> items;
    int selection = -1;
};

// A modal dialog whose controls are named by their id. Subclasses answer the
// notifications; the default OK and Cancel end the dialog with their id.
class Dialog {
public:
    Dialog(int templateId, std::string caption);
    virtual ~Dialog();

    Control& add(const Control& control);
    void add_system_menu_entry(int id, const std::string& text);

    // Runs until end(); answers what end() was given.
    int run_modal();
    void end(int result);

    Control* control(int id);
    std::string text(int id);
    void set_text(int id, const std::string& text);
    bool checked(int id);
    void set_checked(int id, bool checked);
    int selection(int id);
    void set_selection(int id, int index);

protected:
    virtual void on_init() {}
    virtual void on_command(int id);          // a button was clicked
    virtual void on_selection_change(int) {}  // a drop-down list's selection changed
    virtual void on_system_menu(int) {}       // an entry that add_system_menu_entry added
    virtual void on_ok() { end(kIdOk); }
    virtual void on_cancel() { end(kIdCancel); }

private:
    struct MenuEntry {
        int id;
        std::string text;
    };
    int templateId_;
    std::string caption_;
    std::vector<Control> controls_;
    std::vector<MenuEntry> menu_;
    bool ended_ = false;
    int result_ = 0;

    std::string describe() const;
    bool take(const std::string& shown, const Answer& answer);
};

}  // namespace ui
}  // namespace pyxplat

#endif
