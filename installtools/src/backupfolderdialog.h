// The uninstaller's folder chooser: template 141 of the file-open dialog,
// showing only the folder side, with its path checks.
#ifndef BACKUPFOLDERDIALOG_H
#define BACKUPFOLDERDIALOG_H

#include <string>

namespace installtools {

// Every box of the uninstaller has this title.
extern const char* const kUninstallTitle;

class CBackupFolderDialog {
public:
    // initialPath: the folder offered; the chooser starts there or in its
    // nearest existing parent.
    CBackupFolderDialog(const std::string& initialPath, bool createIfMissing, bool askBeforeCreate,
                        bool showPathField = true);

    // IDOK with GetPath() set, or IDCANCEL; an empty initial path is refused
    // and the chooser does not open.
    int DoModal();
    const std::string& GetPath() const { return path_; }

    // The folder itself when it exists, else its nearest existing parent;
    // the current folder when none exists.
    static std::string NearestExistingFolder(const std::string& path);

    // A folder path without its trailing separators, except at a root.
    static std::string StripTrailingSeparator(const std::string& path);

private:
    std::string initial_;
    bool create_;
    bool ask_;
    bool pathField_;
    std::string path_;

    bool Accept(std::string& path);
};

}  // namespace installtools

#endif
