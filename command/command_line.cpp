#include "command/command_line.h"

namespace command {

namespace {

bool IsDelimiter(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=' || c == '\r' || c == '\n';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

size_t SkipDelimiters(std::string_view text, size_t at) {
    while (at < text.size() && IsDelimiter(text[at])) ++at;
    return at;
}

// The words of a command after its word: a word ends at a delimiter or where a switch begins.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    size_t at = SkipDelimiters(text, 0);
    while (at < text.size()) {
        size_t end = at + 1;
        while (end < text.size() && !IsDelimiter(text[end]) && text[end] != '/') ++end;
        words.emplace_back(text.substr(at, end - at));
        at = SkipDelimiters(text, end);
    }
    return words;
}

}  // namespace

std::string CommandTail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& argument : arguments) {
        if (!tail.empty()) tail += ' ';
        tail += argument;
    }
    return tail;
}

std::optional<Failure> CommandOfTail(std::string_view tail, std::string& command) {
    command.clear();
    for (size_t at = SkipDelimiters(tail, 0); at < tail.size(); at = SkipDelimiters(tail, at)) {
        if (tail[at] != '/') break;
        if (at + 1 < tail.size() && Upper(tail[at + 1]) == 'C') {
            command = tail.substr(SkipDelimiters(tail, at + 2));
            return std::nullopt;
        }
        size_t end = at + 1;
        while (end < tail.size() && !IsDelimiter(tail[end]) && tail[end] != '/') ++end;
        return Failure{"Invalid switch - " + std::string(tail.substr(at, end - at))};
    }
    // Without /C a real interpreter would stay and read commands; this one only runs one.
    return Failure{"Required parameter missing - /C"};
}

std::optional<Failure> ParseCommandLine(std::string_view command, CommandLine& line) {
    line = CommandLine{};
    // The redirections come out first, wherever they stand; what is left is the command.
    std::string rest;
    for (size_t at = 0; at < command.size();) {
        const char c = command[at];
        if (c == '|') return Failure{"Pipe not supported"};
        if (c == '<') return Failure{"Input redirection not supported"};
        if (c != '>') {
            rest += c;
            ++at;
            continue;
        }
        Redirection output;
        ++at;
        if (at < command.size() && command[at] == '>') {
            output.append = true;
            ++at;
        }
        at = SkipDelimiters(command, at);
        const size_t start = at;
        while (at < command.size() && !IsDelimiter(command[at]) && command[at] != '<' &&
               command[at] != '>' && command[at] != '|')
            ++at;
        output.file = command.substr(start, at - start);
        if (output.file.empty()) return Failure{"Syntax error"};
        line.output = output;  // of several, the last one counts
        rest += ' ';
    }

    // The command word ends at a delimiter or at a switch: "DIR/B" is DIR with /B.
    size_t at = SkipDelimiters(rest, 0);
    size_t end = at;
    while (end < rest.size() && !IsDelimiter(rest[end]) && rest[end] != '/') ++end;
    line.name = UpperText(std::string_view(rest).substr(at, end - at));
    line.words = Words(std::string_view(rest).substr(end));
    return std::nullopt;
}

}  // namespace command
