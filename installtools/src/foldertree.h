// Copying and removing folder trees without a shell. Paths come from the
// registry and from dialogs, so each is used as one path and nothing more.
#ifndef FOLDERTREE_H
#define FOLDERTREE_H

#include <string>

namespace installtools {

// "\\" read as "/", as every path the tools take may be written either way.
std::string native_path(const std::string& path);

// A folder exists when the program can change into it.
bool folder_exists(const std::string& path);

// Makes the folder and its missing parents; false when one cannot be made.
bool make_folders(const std::string& path);

// Copies the files of source into target, and the subfolders that hold files,
// making target first. Symbolic links are copied as links, never followed;
// other special files are left out. A missing source copies nothing. False,
// with the folder that could not be written in failed, when a copy fails.
bool copy_tree(const std::string& source, const std::string& target, std::string* failed);

enum class RemoveResult {
    Removed,          // nothing is left at the path, or only what lies on other file systems
    Absent,           // there was nothing to remove
    RefusedRelative,  // not an absolute path
    RefusedRoot,      // "/" or the root of a mounted file system
    RefusedHome,      // the home directory or a folder above it
};

// Removes the folder and everything below it. A symbolic link is removed
// and its target kept; nothing on another file system is entered. Refused
// paths are left as they are.
RemoveResult remove_tree(const std::string& path);

}  // namespace installtools

#endif
