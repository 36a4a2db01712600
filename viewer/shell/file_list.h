// The directory listing: the command interpreter runs DIR with the mask into "temp.$$$", and the
// bare names it wrote become the FileList.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kListingFileName = "temp.$$$";

// Letters, digits and . * ? : \ _ - $ ~ ! # only; nothing else is ever handed to the interpreter.
bool MaskIsSafe(std::string_view mask);

// Empties name, artist and description of all 255 elements.
void ClearFileList();
// Has the interpreter named by COMSPEC write the bare listing for `mask` and answers the listing
// file's DOS name: "temp.$$$" in the current directory, or in the machine's scratch folder when
// the current directory cannot be written (the listing then does not list itself).
std::string ListDirectory(std::string_view mask);
// Reads the names of a listing file into the list (which must be empty): every line counts, each
// keeps its first 12 characters, a Ctrl-Z ends the file. The number of lines, at most 255.
int16_t ReadListingFile(std::string_view listing);
// Empties the list, lists the directory, reads the names in and removes the listing file. The
// number of names, at most 255. A mask that fails the check lists nothing: 0, nothing run.
int16_t ReadFileList(std::string_view mask);
