// Turning a directory argument into an absolute path, by the rules of the
// running platform. Both rule sets are here so that each can be tested
// anywhere.
#pragma once

#include <string>
#include <string_view>

// By the native rules, with the platform's current directory. Nothing is cut:
// the result may pass 255 characters (the scan then skips it). false when the
// argument is relative and the current directory cannot be known (it was
// deleted, or cannot be read): no other directory may stand in for it.
bool expandPath(std::string_view argument, std::string& expanded);

// Windows: drive letters, "\\server\share", "/" read as "\".
// currentDirectoryOfDrive returns "" for a drive that is not ready.
using DriveDirectoryLookup = std::string (*)(char driveLetter);
std::string expandWindowsPath(std::string_view argument, std::string_view currentDirectory,
                              DriveDirectoryLookup currentDirectoryOfDrive);

// Linux: "/" separates, no drive letters, "\" is an ordinary character.
std::string expandPosixPath(std::string_view argument, std::string_view currentDirectory);
