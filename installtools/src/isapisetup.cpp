// isapisetup: registers the IIS plug-in with IIS, or removes it, for a
// chosen version of the application server, through isapisetuplib.
#include <cstdio>
#include <string>

#include "platlibrary.h"
#include "platui.h"
#include "regtext.h"
#include "setupkit.h"

namespace {

namespace ui = pyxplat::ui;
using installtools::read_machine_text;

const char* const kCaption = "Halvane Application Server IIS 4.0 Installer";
const char* const kBoxTitle = "isapisetup";
const char* const kDefaultRoot = "C:\\Halvane\\RidAvidur\\";
const char* const kFilterName = "isapiplug.dll";
const char* const kUrlPath = "zarnPlugins";

enum : int {
    IDD_ISAPISETUP_DIALOG = 102,
    IDD_ABOUTBOX = 131,
    IDM_ABOUTBOX = 101,
    IDC_INSTALL = 1000,
    IDC_UNINSTALL = 1001,
    IDC_FILTER = 1002,
    IDC_ROOT = 1003,
    IDC_URL = 1004,
    IDC_DESCRIPTION = 1005,
    IDC_BROWSE = 1006,
    IDC_VERSION = 1007,
    IDC_WINNT = 1008,
    IDC_WIN95 = 1009,
    IDC_STATIC = -1,
};

// The version list, in its sorted order, with the registry subkey and the
// code the library takes.
struct Version {
    const char* item;
    const char* subkey;
    int code;
};
const Version kVersions[] = {
    {"1.0", "\\1.0", 10}, {"1.1", "\\1.1", 11}, {"2.0", "\\2.0", 20},
    {"3.0", "\\3.0", 30}, {"3.5", "\\3.5", 35},
};
constexpr int kDefaultVersion = 4;

ui::Control make(int id, ui::ControlKind kind, const char* label) {
    ui::Control c;
    c.id = id;
    c.kind = kind;
    c.label = label;
    return c;
}

ui::Control radio(int id, const char* label, int group) {
    ui::Control c = make(id, ui::ControlKind::Radio, label);
    c.group = group;
    return c;
}

class CAboutDlg : public ui::Dialog {
public:
    CAboutDlg() : Dialog(IDD_ABOUTBOX, kCaption) {
        add(make(IDC_STATIC, ui::ControlKind::Static, "(program icon)"));
        add(make(IDC_STATIC, ui::ControlKind::Static,
                 "ORVO Halvane Application Server IIS 4.0 Installer"));
        add(make(ui::kIdOk, ui::ControlKind::Button, "OK"));
    }
};

// What OK collected.
struct Request {
    bool install = true;
    int code = 35;
    std::string filter, url, root, description;
};

class CIsapisetupDlg : public ui::Dialog {
public:
    CIsapisetupDlg() : Dialog(IDD_ISAPISETUP_DIALOG, kCaption) {
        add(make(IDC_STATIC, ui::ControlKind::Static, "Operation"));
        add(radio(IDC_INSTALL, "Install", 1));
        add(radio(IDC_UNINSTALL, "Uninstall", 1));
        add(make(IDC_FILTER, ui::ControlKind::Edit, "Filter DLL Name"));
        add(make(IDC_BROWSE, ui::ControlKind::Button, "Browse..."));
        ui::Control url = make(IDC_URL, ui::ControlKind::Edit, "URL Path");
        url.readOnly = true;
        add(url);
        add(make(IDC_ROOT, ui::ControlKind::Edit, "Installation Root"));
        add(make(IDC_DESCRIPTION, ui::ControlKind::Edit, "Description"));
        ui::Control version = make(IDC_VERSION, ui::ControlKind::DropDown, "Halvane Version");
        for (const Version& v : kVersions) version.items.push_back(v.item);
        add(version);
        add(make(IDC_STATIC, ui::ControlKind::Static, "Operating System"));
        add(radio(IDC_WINNT, "Windows NT", 2));
        add(radio(IDC_WIN95, "Windows 95/98", 2));
        add(make(ui::kIdOk, ui::ControlKind::Button, "OK"));
        add(make(ui::kIdCancel, ui::ControlKind::Button, "Cancel"));
    }

    const Request& request() const { return request_; }

protected:
    void on_init() override {
        add_system_menu_entry(IDM_ABOUTBOX, "&About isapisetup...");
        set_checked(IDC_INSTALL, true);
        set_checked(IDC_WINNT, true);
        set_selection(IDC_VERSION, kDefaultVersion);
        fill_for_version(kDefaultVersion);
        set_text(IDC_DESCRIPTION, "ORVO Halvane IIS 4.0 Support");
    }

    void on_command(int id) override {
        if (id == IDC_BROWSE)
            browse();
        else
            Dialog::on_command(id);
    }

    void on_selection_change(int id) override {
        if (id == IDC_VERSION && selection(IDC_VERSION) >= 0)
            fill_for_version(selection(IDC_VERSION));
    }

    void on_system_menu(int id) override {
        if (id == IDM_ABOUTBOX) {
            CAboutDlg about;
            about.run_modal();
        }
    }

    void on_ok() override {
        if (!checked(IDC_INSTALL) && !checked(IDC_UNINSTALL)) {
            ui::message_box(kBoxTitle, "Please select an operation.", ui::Buttons::Ok,
                            ui::Icon::Error);
            return;
        }
        request_.filter = text(IDC_FILTER);
        request_.url = text(IDC_URL);
        request_.root = text(IDC_ROOT);
        request_.description = text(IDC_DESCRIPTION);
        int index = selection(IDC_VERSION);
        request_.code = kVersions[index >= 0 ? index : kDefaultVersion].code;
        request_.install = checked(IDC_INSTALL) || !checked(IDC_UNINSTALL);
        end(ui::kIdOk);
    }

private:
    Request request_;

    void fill_for_version(int index) {
        std::string root;
        const std::string key =
            std::string("Software\\ORVO\\Halvane Application Server") + kVersions[index].subkey;
        if (!read_machine_text(key.c_str(), "RIDAVIDUR_ROOT", &root))
            root = kDefaultRoot;
        set_text(IDC_ROOT, root);
        set_text(IDC_FILTER, kFilterName);
        set_text(IDC_URL, kUrlPath);
    }

    // The root is the chosen path up to its last separator, separator kept.
    void browse() {
        ui::FileOpen dialog;
        dialog.filter = "Halvane Plugins (*.dll)|*.dll||";
        dialog.mustExist = true;
        if (ui::open_file(dialog) != ui::kIdOk) {
            set_text(IDC_FILTER, "");
            set_text(IDC_ROOT, "");
            return;
        }
        set_text(IDC_FILTER, dialog.fileName);
        size_t cut = dialog.path.find_last_of("/\\");
        set_text(IDC_ROOT,
                 cut == std::string::npos ? std::string() : dialog.path.substr(0, cut + 1));
    }
};

}  // namespace

int main() {
    void* lib = nullptr;
    if (pyxplat::load_library("isapisetuplib.dll", &lib) != 0) {
        std::fprintf(stderr, "isapisetup: cannot load isapisetuplib.dll: %s\n",
                     pyxplat::last_library_error().c_str());
        return 1;
    }
    void* install = nullptr;
    void* uninstall = nullptr;
    if (pyxplat::get_proc_address(lib, "installIIS", &install) != 0 ||
        pyxplat::get_proc_address(lib, "uninstallIIS", &uninstall) != 0) {
        std::fprintf(stderr, "isapisetup: isapisetuplib.dll lacks installIIS or uninstallIIS\n");
        return 1;
    }
    CIsapisetupDlg dialog;
    if (dialog.run_modal() != ui::kIdOk)
        return 0;
    const Request& r = dialog.request();
    int result =
        r.install
            ? reinterpret_cast<InstallIISFunction>(install)(
                  r.code, r.filter.c_str(), r.url.c_str(), r.root.c_str(), r.description.c_str(), 0)
            : reinterpret_cast<UninstallIISFunction>(uninstall)(r.code, r.url.c_str(), 0);
    ui::message_box(kBoxTitle,
                    result < 0 ? "Operation Failed" : "Operation Completed Successfully!",
                    ui::Buttons::Ok, ui::Icon::None);
    return 0;
}
