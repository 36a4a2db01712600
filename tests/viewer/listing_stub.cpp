// A stand-in for the command interpreter in the viewer's tests: it notes its arguments in
// "stub.args" (one a line) and copies "listing.src" from its directory, byte for byte, to the
// file named after '>' in its last argument. Without "listing.src" it writes nothing at all.
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    std::ofstream notes("stub.args", std::ios::binary);
    for (int i = 1; i < argc; ++i) notes << argv[i] << '\n';
    if (argc < 2 || argv[argc - 1][0] != '>') return 1;
    std::ifstream source("listing.src", std::ios::binary);
    if (!source) return 1;
    // The viewer names the file as DOS does; the tests use plain names in the current folder.
    std::string target = argv[argc - 1] + 1;
    for (char& c : target)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::ofstream(target, std::ios::binary)
        << std::string(std::istreambuf_iterator<char>(source), {});
    return 0;
}
