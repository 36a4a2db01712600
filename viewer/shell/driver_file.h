// The graphics driver file "svga256.bgi", written where the viewer started for the length of the
// run so that every picture can load it, and the test for a file's presence.
#pragma once
#include <string>
#include <string_view>

// Opens the file for reading as a text file: true when that works (the file is closed again),
// false for a missing file or path or a directory, without an error.
bool FileExists(std::string_view name);

// Creates "svga256.bgi" in the start directory, or in the machine's scratch folder when the start
// directory cannot be written, and writes the driver image in one block.
void WriteDriverFile();
// Deletes it again; a file that is already gone (another viewer in the same folder took it)
// counts as deleted.
void DeleteDriverFile();
// Its DOS path while it exists; empty otherwise.
std::string DriverFilePath();

// "C:\ART" and "X.BGI" joined with one backslash.
std::string JoinDosPath(std::string_view directory, std::string_view name);
