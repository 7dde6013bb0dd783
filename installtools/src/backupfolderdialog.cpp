#include "backupfolderdialog.h"

#include <unistd.h>

#include <climits>

#include "foldertree.h"
#include "platui.h"

namespace installtools {

namespace ui = pyxplat::ui;

const char* const kUninstallTitle = "ORVO Halvane Application Server Uninstall";

namespace {

constexpr int kTemplate = 141;
const char* const kEmptyPath = "The path can not be empty.  Please enter a path.";

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

std::string current_folder() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

}  // namespace

CBackupFolderDialog::CBackupFolderDialog(const std::string& initialPath, bool createIfMissing,
                                         bool askBeforeCreate, bool showPathField)
    : initial_(initialPath),
      create_(createIfMissing),
      ask_(askBeforeCreate),
      pathField_(showPathField) {}

int CBackupFolderDialog::DoModal() {
    if (initial_.empty()) {
        ui::message_box(kUninstallTitle, kEmptyPath, ui::Buttons::Ok, ui::Icon::None);
        return ui::kIdCancel;
    }
    ui::FolderChooser chooser;
    chooser.templateId = kTemplate;
    chooser.caption = "Choose backup directory";
    chooser.labels = {"Enter or select a destination folder.", "&Path:", "&Folders:", "Dri&ves:"};
    chooser.startFolder = NearestExistingFolder(initial_);
    chooser.path = initial_;
    chooser.pathField = pathField_;
    int answer = ui::choose_folder(chooser, [this](std::string& p) { return Accept(p); });
    if (answer == ui::kIdOk)
        path_ = StripTrailingSeparator(chooser.path);
    return answer;
}

bool CBackupFolderDialog::Accept(std::string& path) {
    if (path.empty()) {
        ui::message_box(kUninstallTitle, kEmptyPath, ui::Buttons::Ok, ui::Icon::None);
        return false;
    }
    if (!create_ || folder_exists(path))
        return true;
    if (ask_) {
        const std::string question =
            "The destination folder: \n\n" + path + "\ndoes not exist.  Do you want to create it?";
        if (ui::message_box(kUninstallTitle, question, ui::Buttons::YesNo, ui::Icon::Question) !=
            ui::kIdYes)
            return false;
    }
    if (!make_folders(path)) {
        ui::message_box(kUninstallTitle, "Cannot Create Directory", ui::Buttons::Ok,
                        ui::Icon::None);
        return false;
    }
    return true;
}

std::string CBackupFolderDialog::NearestExistingFolder(const std::string& path) {
    std::string p = StripTrailingSeparator(path);
    while (!p.empty()) {
        if (folder_exists(p))
            return p;
        size_t cut = p.find_last_of("/\\");
        if (cut == std::string::npos)
            break;
        std::string parent = StripTrailingSeparator(p.substr(0, cut + 1));
        if (parent == p)
            break;  // a root that does not exist here
        p = parent;
    }
    return current_folder();
}

std::string CBackupFolderDialog::StripTrailingSeparator(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && is_separator(p.back()) && !(p.size() == 3 && p[1] == ':')) p.pop_back();
    return p;
}

}  // namespace installtools
