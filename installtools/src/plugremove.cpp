// plugremove: removes an installed application server 3.5 and the web-server
// plug-in set-ups it recorded. Nothing here runs through a shell: the
// backup and the folder removal are our own, and the programs it runs get
// their arguments as given.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backupfolderdialog.h"
#include "foldertree.h"
#include "platerror.h"
#include "platlibrary.h"
#include "platprocess.h"
#include "platregistry.h"
#include "platui.h"
#include "platwait.h"
#include "regtext.h"
#include "setupkit.h"

namespace {

using namespace installtools;
namespace ui = pyxplat::ui;
namespace reg = pyxplat::reg;

const char* const kProductKey = "Software\\ORVO\\Halvane Application Server\\3.5";
const char* const kComponentsKey = "Software\\ORVO\\Halvane Application Server\\3.5\\Components";

// The installer's libraries, bound when the program starts.
struct SetupLibraries {
    SetupKitText1 ordinal2 = nullptr;
    SetupKitText3 ordinal5 = nullptr;
    SetupKitText1 ordinal7 = nullptr;
    SetupKitText1 ordinal9 = nullptr;
    SetupKitText1 ordinal10 = nullptr;
    SetupKitText2 ordinal13 = nullptr;
    UninstallIISFunction uninstallIIS = nullptr;
};

template <typename F>
bool bind(void* module, const char* name, F* f) {
    void* address = nullptr;
    if (pyxplat::get_proc_address(module, name, &address) != 0)
        return false;
    *f = reinterpret_cast<F>(address);
    return true;
}

bool load_setup_libraries(SetupLibraries* libs) {
    void* kit = nullptr;
    void* iis = nullptr;
    if (pyxplat::load_library("setupkit.dll", &kit) != 0) {
        std::fprintf(stderr, "plugremove: cannot load setupkit.dll: %s\n",
                     pyxplat::last_library_error().c_str());
        return false;
    }
    if (pyxplat::load_library("isapisetuplib.dll", &iis) != 0) {
        std::fprintf(stderr, "plugremove: cannot load isapisetuplib.dll: %s\n",
                     pyxplat::last_library_error().c_str());
        return false;
    }
    bool ok = bind(kit, "ordinal_2", &libs->ordinal2) && bind(kit, "ordinal_5", &libs->ordinal5) &&
              bind(kit, "ordinal_7", &libs->ordinal7) && bind(kit, "ordinal_9", &libs->ordinal9) &&
              bind(kit, "ordinal_10", &libs->ordinal10) &&
              bind(kit, "ordinal_13", &libs->ordinal13) &&
              bind(iis, "uninstallIIS", &libs->uninstallIIS);
    if (!ok)
        std::fprintf(stderr, "plugremove: an entry of the set-up libraries is missing\n");
    return ok;
}

class Uninstaller {
public:
    Uninstaller(bool silent, bool rebootMessage, const SetupLibraries& libs)
        : silent_(silent), reboot_(rebootMessage), kit_(libs) {}

    int run();

private:
    bool silent_;
    bool reboot_;
    const SetupLibraries& kit_;
    std::string programFolder_;
    std::string root_;
    std::string uninstallCommand_;
    bool haveUninstallCommand_ = false;

    int box(const std::string& text, ui::Buttons buttons, int safest = 0) {
        return ui::message_box(kUninstallTitle, text, buttons, ui::Icon::None, safest);
    }
    bool read_root(std::string* root) {
        return read_machine_text(kProductKey, "RIDAVIDUR_ROOT", root);
    }

    enum class Offer { Go, Stop };
    Offer backup_offer();
    bool back_up(const std::string& target);
    void undo_components();
    void remove_service();
    void run_uninstall_command();
    void remove_program_folder();
};

int Uninstaller::run() {
    if (!silent_ &&
        box("Are you sure you want to uninstall\n this product?", ui::Buttons::YesNo) != ui::kIdYes)
        return 0;
    read_machine_text(kProductKey, "Program Folder", &programFolder_);
    if (!read_root(&root_)) {
        if (!silent_)
            box("Could not find previous installation of Halvane Application Server V3.5 \n "
                "Exiting Install",
                ui::Buttons::Ok);
        return 0;
    }
    haveUninstallCommand_ = read_machine_text(kProductKey, "Uninstall Zarn", &uninstallCommand_);
    if (!silent_ && backup_offer() == Offer::Stop)
        return 0;
    // Each step ends before the next begins.
    undo_components();
    remove_service();
    run_uninstall_command();
    remove_program_folder();
    if (!silent_ && reboot_)
        box("Please reboot your system in order to remove temporary files.", ui::Buttons::Ok);
    return 0;
}

Uninstaller::Offer Uninstaller::backup_offer() {
    for (;;) {
        const std::string offer =
            "Uninstall will delete all files in the directory\n  " + root_ +
            " \n Do you want to back up the configuration, logs, and user files before you "
            "uninstall?";
        int answer = box(offer, ui::Buttons::YesNoCancel);
        if (answer == ui::kIdNo)
            return Offer::Go;
        if (answer == ui::kIdCancel) {
            // Without an answer, cancelling is what removes nothing.
            if (box("Are you sure you want to cancel uninstall?", ui::Buttons::YesNo, ui::kIdYes) ==
                ui::kIdYes)
                return Offer::Stop;
            continue;
        }
        std::string root;
        if (!read_root(&root))
            return Offer::Go;
        CBackupFolderDialog chooser("C:\\QuorlenBackup", false, false);
        if (chooser.DoModal() != ui::kIdOk)
            continue;
        root_ = root;
        return back_up(chooser.GetPath()) ? Offer::Go : Offer::Stop;
    }
}

// The four folders, each whole before the next: a failed copy stops the
// uninstall before anything is removed.
bool Uninstaller::back_up(const std::string& target) {
    for (const char* folder : {"logs", "properties", "hosts", "servlets"}) {
        std::string failed;
        if (!copy_tree(root_ + "/" + folder, target + "/" + folder, &failed)) {
            box("Could not back up " + root_ + "/" + folder + " to " + target + "/" + folder +
                    ": " + failed + " could not be written.\n Nothing has been removed.",
                ui::Buttons::Ok);
            return false;
        }
    }
    return true;
}

// The parts of a component value at ",": a missing part is an empty text.
std::vector<std::string> parts(const std::string& value, size_t count) {
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() < count) {
        if (start > value.size()) {
            out.emplace_back();
            continue;
        }
        size_t comma = value.find(',', start);
        out.push_back(
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        start = comma == std::string::npos ? value.size() + 1 : comma + 1;
    }
    return out;
}

void Uninstaller::undo_components() {
    reg::Key key = nullptr;
    if (reg::open_key(reg::local_machine(), kComponentsKey, &key) != 0)
        return;
    std::string v;
    if (read_text(key, "Apache Plugin", &v)) {
        auto p = parts(v, 2);
        kit_.ordinal13(p[0].c_str(), p[1].c_str());
    }
    if (read_text(key, "ORVO HTTP Plugin", &v)) {
        kit_.ordinal9("DEDOVEZORuruzu");
        kit_.ordinal13(v.c_str(), nullptr);
    }
    if (read_text(key, "TBX Plugin", &v)) {
        kit_.ordinal9("MerrowTessaroBrantWebserver");
        kit_.ordinal2(v.c_str());
    }
    if (read_text(key, "Tessaro Plugin", &v))
        kit_.ordinal2(v.c_str());
    const struct {
        const char* value;
        const char* adminService;
    } netscape[] = {
        {"NS V3.51 ENT", "Admin35-serv"},
        {"NS V3.6 ENT", "Admin36-serv"},
        {"NS V4.0 ENT", "Admin40-serv"},
    };
    for (const auto& ns : netscape) {
        if (!read_text(key, ns.value, &v))
            continue;
        auto p = parts(v, 3);
        kit_.ordinal9(ns.adminService);
        kit_.ordinal9(p[1].c_str());
        kit_.ordinal7(p[0].c_str());
    }
    std::string root;
    if (read_text(key, "IIS3 Plugin", &v) && read_root(&root)) {
        kit_.ordinal9("W3SVC");
        kit_.ordinal5(nullptr, nullptr, nullptr);
    }
    if (read_text(key, "IIS4 Plugin", &v) && read_root(&root)) {
        kit_.ordinal10("W3SVC");
        kit_.uninstallIIS(3, "zarnPlugins", 0);
        kit_.ordinal9("IISADMIN");
        kit_.ordinal5(nullptr, nullptr, nullptr);
    }
    reg::close_key(key);
}

// Runs the program with its arguments as given and waits for it.
void run_and_wait(pyxplat::StartInfo& info) {
    pyxplat::Process* p = nullptr;
    if (pyxplat::process_create(info, &p, nullptr) != 0)
        return;
    pyxplat::process_wait(p, pyxplat::kInfinite);
    pyxplat::process_close(p);
}

void Uninstaller::remove_service() {
    pyxplat::StartInfo info;
    info.arguments = {native_path(root_) + "/bin/svcwarden", "remove"};
    run_and_wait(info);
}

// The installer's own job, split by the Windows rules and shown.
void Uninstaller::run_uninstall_command() {
    if (!haveUninstallCommand_)
        return;
    pyxplat::StartInfo info;
    info.commandLine = uninstallCommand_;
    info.stdOut = STDOUT_FILENO;
    info.stdErr = STDERR_FILENO;
    run_and_wait(info);
}

void Uninstaller::remove_program_folder() {
    if (programFolder_.empty())
        return;
    const char* why = nullptr;
    switch (remove_tree(programFolder_)) {
        case RemoveResult::RefusedRelative:
            why = "not a full path";
            break;
        case RemoveResult::RefusedRoot:
            why = "the root of a file system";
            break;
        case RemoveResult::RefusedHome:
            why = "the home directory or a folder above it";
            break;
        default:
            return;
    }
    if (!silent_)
        box("The program folder\n  " + programFolder_ + " \n was not removed: it is " + why + ".",
            ui::Buttons::Ok);
}

}  // namespace

int main(int argc, char** argv) {
    // The options count wherever they stand in the command line.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += std::string(i > 1 ? " " : "") + argv[i];
    const bool silent = commandLine.find("-s") != std::string::npos;
    const bool rebootMessage = commandLine.find("-r") == std::string::npos;
    SetupLibraries libs;
    if (!load_setup_libraries(&libs))
        return 1;
    return Uninstaller(silent, rebootMessage, libs).run();
}
