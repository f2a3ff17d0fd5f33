// Turning a directory argument into an absolute path, by the rules of the
// running platform. Both rule sets are here so that each can be tested
// anywhere.
#pragma once

#include "text/text.h"

// By the native rules, with the platform's current directory.
Text expandPath(const Text& argument);

// Windows: drive letters, "\\server\share", "/" read as "\".
// currentDirectoryOfDrive returns "" for a drive that is not ready.
using DriveDirectoryLookup = Text (*)(char driveLetter);
Text expandWindowsPath(const Text& argument, const Text& currentDirectory,
                       DriveDirectoryLookup currentDirectoryOfDrive);

// Linux: "/" separates, no drive letters, "\" is an ordinary character.
Text expandPosixPath(const Text& argument, const Text& currentDirectory);
