#include "platui.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

#include "platinternal.h"
#include "platsettings.h"

namespace pyxplat {
namespace ui {

struct Answer {
    bool given = false;
    std::string line;
    std::string source;  // "script", "terminal", or why there is none
};

namespace {

// ---- Where answers come from ---------------------------------------------

struct Script {
    std::mutex lock;
    bool loaded = false;
    std::string path;
    bool readable = false;
    std::vector<std::string> lines;
    size_t next = 0;
};

Script& script() {
    static Script* s = new Script;  // boxes may be shown from static destructors
    return *s;
}

// Loads the script again whenever the setting names another file.
void load_script(Script& s, const std::string& path) {
    if (s.loaded && s.path == path)
        return;
    s.loaded = true;
    s.path = path;
    s.lines.clear();
    s.next = 0;
    s.readable = false;
    if (path.empty())
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    s.readable = true;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        s.lines.push_back(line);
    }
}

Answer next_answer(const std::string& prompt) {
    const std::string path = settings().uiScript;
    Answer a;
    if (!path.empty()) {
        Script& s = script();
        std::lock_guard<std::mutex> guard(s.lock);
        load_script(s, path);
        if (!s.readable) {
            a.source = "safest: script unreadable";
        } else if (s.next >= s.lines.size()) {
            a.source = "safest: script ended";
        } else {
            a.given = true;
            a.line = s.lines[s.next++];
            a.source = "script";
        }
        return a;
    }
    if (isatty(STDIN_FILENO)) {
        std::cerr << prompt << "\n> " << std::flush;
        if (std::getline(std::cin, a.line)) {
            a.given = true;
            a.source = "terminal";
        } else {
            a.source = "safest: no answer at the terminal";
        }
        return a;
    }
    a.source = "safest: no script, no terminal";
    return a;
}

// ---- The log ----------------------------------------------------------------

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

void log_record(const std::string& record) {
    const std::string dir = settings().runtimeDir;
    if (ensure_private_directory(dir) != 0)
        return;
    int fd = open((dir + "/ui.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string line = record + "\n";
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

// The record of one answer: what was shown, the answer and where it came
// from; refused when the box took its safest answer instead of the line.
void log_answer(const std::string& shown, const Answer& a, const std::string& taken,
                bool refused = false) {
    std::string record = shown + " -> " + taken + " [" + a.source;
    if (a.given && refused)
        record += ": cannot take " + quoted(a.line);
    log_record(record + "]");
}

// ---- Reading an answer line -----------------------------------------------

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The word of a line and the rest after one blank.
void split_word(const std::string& line, std::string* word, std::string* rest) {
    size_t blank = line.find(' ');
    *word = upper(line.substr(0, blank));
    *rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
}

// "<id>" or "<id> <text>": false when the id is not a number.
bool split_id(const std::string& rest, int* id, std::string* text) {
    size_t blank = rest.find(' ');
    std::string digits = rest.substr(0, blank);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *id = std::atoi(digits.c_str());
    *text = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    return true;
}

const char* buttons_word(Buttons b) {
    switch (b) {
        case Buttons::Ok:
            return "ok";
        case Buttons::YesNo:
            return "yes-no";
        case Buttons::YesNoCancel:
            return "yes-no-cancel";
    }
    return "ok";
}

const char* icon_word(Icon i) {
    switch (i) {
        case Icon::None:
            return "none";
        case Icon::Error:
            return "error";
        case Icon::Warning:
            return "warning";
        case Icon::Question:
            return "question";
        case Icon::Information:
            return "information";
    }
    return "none";
}

const char* answer_word(int id) {
    switch (id) {
        case kIdOk:
            return "OK";
        case kIdCancel:
            return "CANCEL";
        case kIdYes:
            return "YES";
        case kIdNo:
            return "NO";
    }
    return "?";
}

const char* kind_word(ControlKind k) {
    switch (k) {
        case ControlKind::Static:
            return "static";
        case ControlKind::Edit:
            return "edit";
        case ControlKind::Button:
            return "button";
        case ControlKind::Radio:
            return "radio";
        case ControlKind::Check:
            return "check";
        case ControlKind::DropDown:
            return "drop-down";
    }
    return "static";
}

std::string last_component(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// ---- Message boxes ----------------------------------------------------------

int message_box(const std::string& title, const std::string& text, Buttons buttons, Icon icon,
                int safest) {
    if (safest == 0)
        safest = buttons == Buttons::Ok ? kIdOk : buttons == Buttons::YesNo ? kIdNo : kIdCancel;
    const std::string shown = std::string("message ") + quoted(title) + " " + quoted(text) +
                              " buttons " + buttons_word(buttons) + " icon " + icon_word(icon);
    Answer a = next_answer(shown);
    int taken = 0;
    if (a.given) {
        const std::string word = upper(a.line);
        if (word == "OK" && buttons == Buttons::Ok)
            taken = kIdOk;
        else if (word == "YES" && buttons != Buttons::Ok)
            taken = kIdYes;
        else if (word == "NO" && buttons != Buttons::Ok)
            taken = kIdNo;
        else if (word == "CANCEL" && buttons == Buttons::YesNoCancel)
            taken = kIdCancel;
    }
    const bool refused = taken == 0;
    if (refused)
        taken = safest;
    log_answer(shown, a, answer_word(taken), refused);
    return taken;
}

// ---- The folder chooser ---------------------------------------------------

int choose_folder(FolderChooser& chooser, const std::function<bool(std::string& path)>& accept) {
    for (;;) {
        std::string shown =
            "folder " + std::to_string(chooser.templateId) + " " + quoted(chooser.caption);
        for (const std::string& l : chooser.labels) shown += " " + quoted(l);
        shown += " start " + quoted(chooser.startFolder);
        shown +=
            chooser.pathField ? " path " + quoted(chooser.path) : std::string(" no path field");
        Answer a = next_answer(shown);
        std::string word, rest;
        if (a.given)
            split_word(a.line, &word, &rest);
        std::string chosen;
        if (word == "PATH") {
            chosen = rest;
        } else if (word == "OK" && rest.empty()) {
            chosen = chooser.path;
        } else {
            log_answer(shown, a, "CANCEL", word != "CANCEL" || !rest.empty());
            return kIdCancel;
        }
        log_answer(shown, a, a.line);
        chooser.path = chosen;
        if (!accept || accept(chooser.path))
            return kIdOk;
    }
}

// ---- The file-open dialog -------------------------------------------------

int open_file(FileOpen& dialog) {
    for (;;) {
        const std::string shown =
            "file-open filter " + quoted(dialog.filter) + (dialog.mustExist ? " must-exist" : "");
        Answer a = next_answer(shown);
        std::string word, rest;
        if (a.given)
            split_word(a.line, &word, &rest);
        if (word != "FILE" || rest.empty()) {
            log_answer(shown, a, "CANCEL", word != "CANCEL" || !rest.empty());
            return kIdCancel;
        }
        struct stat st;
        if (dialog.mustExist && stat(rest.c_str(), &st) != 0) {
            // The dialog says so and stays open, as the real one does.
            Answer refused = a;
            refused.source += ": no such file";
            log_answer(shown, refused, a.line);
            continue;
        }
        log_answer(shown, a, a.line);
        dialog.path = rest;
        dialog.fileName = last_component(rest);
        return kIdOk;
    }
}

// ---- Dialogs --------------------------------------------------------------------

Dialog::Dialog(int templateId, std::string caption)
    : templateId_(templateId), caption_(std::move(caption)) {}

Dialog::~Dialog() = default;

Control& Dialog::add(const Control& control) {
    controls_.push_back(control);
    return controls_.back();
}

void Dialog::add_system_menu_entry(int id, const std::string& text) {
    menu_.push_back({id, text});
}

Control* Dialog::control(int id) {
    for (Control& c : controls_)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::string Dialog::text(int id) {
    Control* c = control(id);
    return c ? c->text : std::string();
}

void Dialog::set_text(int id, const std::string& text) {
    if (Control* c = control(id))
        c->text = text;
}

bool Dialog::checked(int id) {
    Control* c = control(id);
    return c && c->checked;
}

void Dialog::set_checked(int id, bool on) {
    Control* c = control(id);
    if (!c)
        return;
    if (on && c->kind == ControlKind::Radio)
        for (Control& other : controls_)
            if (other.kind == ControlKind::Radio && other.group == c->group)
                other.checked = false;
    c->checked = on;
}

int Dialog::selection(int id) {
    Control* c = control(id);
    return c ? c->selection : -1;
}

void Dialog::set_selection(int id, int index) {
    Control* c = control(id);
    if (c && index >= -1 && index < static_cast<int>(c->items.size()))
        c->selection = index;
}

void Dialog::end(int result) {
    ended_ = true;
    result_ = result;
}

void Dialog::on_command(int id) {
    if (id == kIdOk)
        on_ok();
    else if (id == kIdCancel)
        on_cancel();
}

int Dialog::run_modal() {
    ended_ = false;
    result_ = 0;
    on_init();
    while (!ended_) {
        const std::string shown = describe();
        Answer a = next_answer(shown);
        if (a.given && take(shown, a))
            continue;
        log_answer(shown, a, "CANCEL", true);
        on_command(kIdCancel);
        if (!ended_)
            end(kIdCancel);  // nothing more will come to close it
    }
    return result_;
}

std::string Dialog::describe() const {
    std::string s = "dialog " + std::to_string(templateId_) + " " + quoted(caption_);
    for (const MenuEntry& m : menu_) s += " menu " + std::to_string(m.id) + " " + quoted(m.text);
    s += " controls";
    const char* sep = " ";
    for (const Control& c : controls_) {
        s += sep;
        sep = "; ";
        s += std::to_string(c.id) + " " + kind_word(c.kind) + " " + quoted(c.label);
        switch (c.kind) {
            case ControlKind::Edit:
                s += " = " + quoted(c.text);
                if (c.readOnly)
                    s += " read-only";
                break;
            case ControlKind::Radio:
            case ControlKind::Check:
                s += c.checked ? " checked" : " unchecked";
                break;
            case ControlKind::DropDown: {
                s += " items";
                for (const std::string& item : c.items) s += " " + quoted(item);
                s += " = " + (c.selection >= 0 ? quoted(c.items[static_cast<size_t>(c.selection)])
                                               : std::string("none"));
                break;
            }
            default:
                break;
        }
    }
    return s;
}

// Acts on one answer; false when the dialog cannot take it.
bool Dialog::take(const std::string& shown, const Answer& a) {
    std::string word, rest, arg;
    split_word(a.line, &word, &rest);
    int id = 0;
    // Logged before acting: what the answer does may show boxes of its own.
    auto taken = [&]() { log_answer(shown, a, a.line); };
    if ((word == "OK" || word == "CANCEL") && rest.empty()) {
        taken();
        on_command(word == "OK" ? kIdOk : kIdCancel);
        return true;
    }
    if (word == "SYSMENU") {
        if (!split_id(rest, &id, &arg) || !arg.empty())
            return false;
        for (const MenuEntry& m : menu_)
            if (m.id == id) {
                taken();
                on_system_menu(id);
                return true;
            }
        return false;
    }
    if (!split_id(rest, &id, &arg))
        return false;
    Control* c = control(id);
    if (!c)
        return false;
    if (word == "CLICK" && arg.empty() && c->kind == ControlKind::Button) {
        taken();
        on_command(id);
        return true;
    }
    if ((word == "CHECK" || word == "UNCHECK") && arg.empty() &&
        (c->kind == ControlKind::Radio || c->kind == ControlKind::Check)) {
        taken();
        set_checked(id, word == "CHECK");
        return true;
    }
    if (word == "FIELD" && c->kind == ControlKind::Edit && !c->readOnly) {
        taken();
        c->text = arg;
        return true;
    }
    if (word == "SELECT" && c->kind == ControlKind::DropDown) {
        auto it = std::find(c->items.begin(), c->items.end(), arg);
        if (it == c->items.end())
            return false;
        taken();
        c->selection = static_cast<int>(it - c->items.begin());
        on_selection_change(id);
        return true;
    }
    return false;
}

}  // namespace ui
}  // namespace pyxplat
