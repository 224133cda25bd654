// The program the desktop opens a file with, as the file manager would choose it: the file's MIME type and that
// type's default application, asked of xdg-mime.
#pragma once

#include <string>

namespace plat {

// The associated program of a file on disk (UTF-8): the full path of the program that the default application's
// desktop entry starts, its name when it is not found in PATH, or the entry's name when the entry cannot be read.
// Empty when the file does not exist, its type is unknown, no application is associated with it, or xdg-mime is
// missing or does not answer within a few seconds.
std::string AssociatedProgram(const std::string& fileUtf8);
// The file's type as the desktop sees it ("image/png", without parameters); empty when it cannot be
// learnt (no such file, no xdg-mime, no answer within a few seconds).
std::string DesktopFileType(const std::string& fileUtf8);

}  // namespace plat
