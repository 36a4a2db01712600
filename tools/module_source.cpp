#include "tools/module_source.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace module_source {
namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

// A '#' at the start of a word starts a comment; inside one it is a sharp (C#2).
bool CommentAt(const std::string& line, size_t i) {
    return line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t');
}

// Splits a line into words and "quoted strings", leaving out a comment.
std::vector<Token> Tokens(const std::string& line, int lineNo) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (CommentAt(line, i)) {
            break;
        } else if (c == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw SourceError(lineNo, "a quote is not closed");
            tokens.push_back({line.substr(i + 1, end - i - 1), true});
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' &&
                   line[end] != '\r' && line[end] != '"')
                ++end;
            tokens.push_back({line.substr(i, end - i), false});
            i = end;
        }
    }
    return tokens;
}

bool IsHex(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

int Hex(const std::string& text, int digits, int low, int high, const std::string& what,
        int lineNo) {
    if (static_cast<int>(text.size()) != digits || !IsHex(text))
        throw SourceError(
            lineNo, what + " '" + text + "' is not " + std::to_string(digits) + " hex digits");
    const int value = static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
    if (value < low || value > high) {
        char range[32];
        std::snprintf(range, sizeof range, "%0*X to %0*X", digits, low, digits, high);
        throw SourceError(lineNo, what + " '" + text + "' is outside " + range);
    }
    return value;
}

double Number(const std::string& text, double low, double high, const std::string& what,
              int lineNo) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw SourceError(lineNo, what + " '" + text + "' is not a number");
    if (value < low || value > high) {
        std::ostringstream range;
        range << what << " " << text << " is outside " << low << " to " << high;
        throw SourceError(lineNo, range.str());
    }
    return value;
}

int Integer(const std::string& text, int low, int high, const std::string& what, int lineNo) {
    const double value = Number(text, low, high, what, lineNo);
    if (value != std::floor(value))
        throw SourceError(lineNo, what + " '" + text + "' is not a whole number");
    return static_cast<int>(value);
}

std::string Printable(const Token& token, size_t most, const std::string& what, int lineNo) {
    if (token.text.size() > most)
        throw SourceError(lineNo, what + " is longer than " + std::to_string(most) + " characters");
    for (char c : token.text)
        if (c < 0x20 || c > 0x7E)
            throw SourceError(lineNo, what + " has a character outside printable ASCII");
    return token.text;
}

// "C-2", "F#3": the note's number from 1 (C-1) to 36 (B-3); 0 for "---" or "...".
uint8_t Note(const std::string& text, int lineNo) {
    if (text == "---" || text == "...") return 0;
    static const std::map<std::string, int> kNames = {{"C-", 0}, {"C#", 1}, {"D-", 2},  {"D#", 3},
                                                      {"E-", 4}, {"F-", 5}, {"F#", 6},  {"G-", 7},
                                                      {"G#", 8}, {"A-", 9}, {"A#", 10}, {"B-", 11}};
    if (text.size() == 3) {
        const auto name = kNames.find(text.substr(0, 2));
        const char octave = text[2];
        if (name != kNames.end() && octave >= '1' && octave <= '3')
            return static_cast<uint8_t>(1 + (octave - '1') * 12 + name->second);
    }
    throw SourceError(lineNo, "note '" + text + "' is not a note from C-1 to B-3 (or ---)");
}

Cell ParseCell(const std::string& field, int channel, int lineNo) {
    const std::vector<Token> parts = Tokens(field, lineNo);
    const std::string where = "channel " + std::to_string(channel + 1);
    if (parts.size() != 3)
        throw SourceError(lineNo,
                          where + " needs a note, a sample and an effect, not '" + field + "'");
    Cell cell;
    cell.note = Note(parts[0].text, lineNo);
    if (parts[1].text != "..")
        cell.instrument =
            static_cast<uint8_t>(Hex(parts[1].text, 2, 0, kInstruments, "sample", lineNo));
    if (parts[2].text != "...") {
        const int effect = Hex(parts[2].text, 3, 0, 0xFFF, "effect", lineNo);
        cell.effect = static_cast<uint8_t>(effect >> 8);
        cell.param = static_cast<uint8_t>(effect & 0xFF);
        // A pattern break names its row in decimal digits.
        if (cell.effect == 0xD && ((cell.param >> 4) > 6 || (cell.param & 15) > 9 ||
                                   (cell.param >> 4) * 10 + (cell.param & 15) >= kRows))
            throw SourceError(lineNo, "effect '" + parts[2].text + "' breaks to no row");
    }
    return cell;
}

std::vector<std::string> SplitBars(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted && CommentAt(line, i)) break;
        if (c == '"') quoted = !quoted;
        if (c == '|' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

bool Blank(const std::string& text) {
    return text.find_first_not_of(" \t\r") == std::string::npos;
}

class Parser {
  public:
    Song Parse(const std::string& text);

  private:
    void TopLevel(const std::vector<Token>& tokens, int lineNo);
    void Setting(const std::vector<Token>& tokens, int lineNo);
    void Row(const std::string& line, int lineNo);
    void Finish();

    Song song_;
    Instrument* instrument_ = nullptr;
    std::set<std::string> settingsSeen_;
    Pattern* pattern_ = nullptr;
    int lastRow_ = -1;
    bool titleSeen_ = false;
    int orderLine_ = 0;
    int restartLine_ = 0;
    std::map<int, int> patternLine_;          // pattern -> where it starts
    std::map<int, int> instrumentUse_;        // sample -> where it is first played
    std::vector<std::pair<int, int>> jumps_;  // Bxx order -> line
    std::set<const Instrument*> waveGiven_;
};

Song Parser::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::vector<Token> tokens = Tokens(line, lineNo);
        if (tokens.empty()) continue;
        const std::string& word = tokens[0].text;
        if (!tokens[0].quoted && pattern_ != nullptr && word.size() == 2 && IsHex(word) &&
            line.find('|') != std::string::npos) {
            Row(line, lineNo);
        } else if (!tokens[0].quoted && (word == "title" || word == "order" || word == "restart" ||
                                         word == "instrument" || word == "pattern")) {
            TopLevel(tokens, lineNo);
        } else if (instrument_ != nullptr && !tokens[0].quoted) {
            Setting(tokens, lineNo);
        } else if (pattern_ != nullptr) {
            throw SourceError(lineNo,
                              "a row starts with its number (00-3F) and has four "
                              "channels between '|'");
        } else {
            throw SourceError(lineNo, "'" + word +
                                          "' is not title, order, restart, instrument "
                                          "or pattern");
        }
    }
    Finish();
    return std::move(song_);
}

void Parser::TopLevel(const std::vector<Token>& tokens, int lineNo) {
    const std::string& word = tokens[0].text;
    instrument_ = nullptr;
    pattern_ = nullptr;
    if (word == "title") {
        if (titleSeen_) throw SourceError(lineNo, "the title is given twice");
        if (tokens.size() != 2 || !tokens[1].quoted)
            throw SourceError(lineNo, "title takes one \"quoted\" name");
        song_.title = Printable(tokens[1], 20, "the title", lineNo);
        titleSeen_ = true;
    } else if (word == "order") {
        if (tokens.size() < 2) throw SourceError(lineNo, "order names at least one pattern");
        if (orderLine_ == 0) orderLine_ = lineNo;
        for (size_t i = 1; i < tokens.size(); ++i) {
            if (song_.order.size() == kOrderMax)
                throw SourceError(lineNo, "the order has more than 128 positions");
            song_.order.push_back(static_cast<uint8_t>(
                Hex(tokens[i].text, 2, 0, kPatternsMax - 1, "pattern", lineNo)));
        }
    } else if (word == "restart") {
        if (restartLine_ != 0) throw SourceError(lineNo, "the restart is given twice");
        if (tokens.size() != 2) throw SourceError(lineNo, "restart takes one position");
        song_.restart = static_cast<uint8_t>(
            Hex(tokens[1].text, 2, 0, kOrderMax - 1, "restart position", lineNo));
        restartLine_ = lineNo;
    } else if (word == "instrument") {
        if (tokens.size() != 3 || tokens[1].quoted || !tokens[2].quoted)
            throw SourceError(lineNo, "instrument takes a number (01-1F) and a \"quoted\" name");
        const int number = Hex(tokens[1].text, 2, 1, kInstruments, "instrument", lineNo);
        Instrument& instrument = song_.instruments[number - 1];
        if (instrument.defined)
            throw SourceError(lineNo, "instrument " + tokens[1].text + " is defined twice");
        instrument.defined = true;
        instrument.line = lineNo;
        instrument.name = Printable(tokens[2], 22, "the instrument's name", lineNo);
        instrument_ = &instrument;
        settingsSeen_.clear();
    } else {  // pattern
        if (tokens.size() != 2) throw SourceError(lineNo, "pattern takes one number (00-3F)");
        const int number = Hex(tokens[1].text, 2, 0, kPatternsMax - 1, "pattern", lineNo);
        if (static_cast<int>(song_.patterns.size()) <= number) song_.patterns.resize(number + 1);
        Pattern& pattern = song_.patterns[number];
        if (pattern.defined)
            throw SourceError(lineNo, "pattern " + tokens[1].text + " is defined twice");
        pattern.defined = true;
        patternLine_[number] = lineNo;
        pattern_ = &pattern;
        lastRow_ = -1;
    }
}

void Parser::Setting(const std::vector<Token>& tokens, int lineNo) {
    const std::string& key = tokens[0].text;
    Instrument& ins = *instrument_;
    const size_t values = tokens.size() - 1;
    auto need = [&](size_t count) {
        if (values != count)
            throw SourceError(lineNo, key + " takes " + std::to_string(count) +
                                          (count == 1 ? " value" : " values"));
        for (size_t i = 1; i < tokens.size(); ++i)
            if (tokens[i].quoted) throw SourceError(lineNo, key + " takes no quoted text");
    };
    static const std::set<std::string> kKeys = {"wave",  "duty",   "cycle",  "volume",  "finetune",
                                                "level", "attack", "decay",  "sustain", "release",
                                                "loop",  "detune", "filter", "sweep"};
    if (kKeys.count(key) == 0)
        throw SourceError(lineNo, "'" + key + "' is not an instrument setting");
    if (!settingsSeen_.insert(key).second)
        throw SourceError(lineNo, key + " is given twice for this instrument");
    const std::string& v = values > 0 ? tokens[1].text : key;
    if (key == "wave") {
        need(1);
        static const std::map<std::string, Wave> kWaves = {
            {"sine", Wave::Sine},     {"triangle", Wave::Triangle}, {"saw", Wave::Saw},
            {"square", Wave::Square}, {"pulse", Wave::Pulse},       {"noise", Wave::Noise}};
        const auto wave = kWaves.find(v);
        if (wave == kWaves.end())
            throw SourceError(
                lineNo, "wave '" + v + "' is not sine, triangle, saw, square, pulse or noise");
        ins.wave = wave->second;
        waveGiven_.insert(&ins);
    } else if (key == "duty") {
        need(1);
        ins.duty = Number(v, 0.05, 0.95, "duty", lineNo);
    } else if (key == "cycle") {
        need(1);
        ins.cycle = Integer(v, 2, 1024, "cycle", lineNo);
        if (ins.cycle % 2 != 0) throw SourceError(lineNo, "cycle " + v + " is not even");
    } else if (key == "volume") {
        need(1);
        ins.volume = Integer(v, 0, 64, "volume", lineNo);
    } else if (key == "finetune") {
        need(1);
        ins.finetune = Integer(v, -8, 7, "finetune", lineNo);
    } else if (key == "level") {
        need(1);
        ins.level = Number(v, 0, 1, "level", lineNo);
    } else if (key == "attack") {
        need(1);
        ins.attackMs = Number(v, 0, 5000, "attack", lineNo);
    } else if (key == "decay") {
        need(1);
        ins.decayMs = Number(v, 0, 5000, "decay", lineNo);
    } else if (key == "sustain") {
        need(1);
        ins.sustain = Number(v, 0, 1, "sustain", lineNo);
    } else if (key == "release") {
        need(1);
        ins.releaseMs = Number(v, 0, 5000, "release", lineNo);
    } else if (key == "loop") {
        need(1);
        if (v != "yes" && v != "no")
            throw SourceError(lineNo, "loop is yes or no, not '" + v + "'");
        ins.loop = v == "yes";
    } else if (key == "detune") {
        need(1);
        ins.detuneCents = Number(v, 0, 100, "detune", lineNo);
    } else if (key == "filter") {
        need(1);
        ins.filterHz = Number(v, 0, 4000, "filter", lineNo);
        if (ins.filterHz != 0 && ins.filterHz < 50)
            throw SourceError(lineNo, "filter " + v + " is below 50 Hz (0 is none)");
    } else {  // sweep
        need(2);
        ins.sweepSemitones = Number(tokens[1].text, -48, 48, "sweep", lineNo);
        ins.sweepMs = Number(tokens[2].text, 1, 5000, "sweep time", lineNo);
    }
}

void Parser::Row(const std::string& line, int lineNo) {
    std::vector<std::string> fields = SplitBars(line);
    if (fields.size() > 1 && Blank(fields.back())) fields.pop_back();  // the closing bar
    if (fields.size() != kChannels + 1)
        throw SourceError(lineNo,
                          "a row has " + std::to_string(fields.size() - 1) + " channels, not 4");
    const std::vector<Token> number = Tokens(fields[0], lineNo);
    if (number.size() != 1) throw SourceError(lineNo, "a row starts with its number (00-3F)");
    const int row = Hex(number[0].text, 2, 0, kRows - 1, "row", lineNo);
    if (row <= lastRow_)
        throw SourceError(lineNo, "row " + number[0].text + " comes after a later row");
    lastRow_ = row;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Cell cell = ParseCell(fields[channel + 1], channel, lineNo);
        if (cell.instrument != 0) instrumentUse_.emplace(cell.instrument, lineNo);
        if (cell.effect == 0xB) jumps_.emplace_back(cell.param, lineNo);
        pattern_->rows[row][channel] = cell;
    }
}

void Parser::Finish() {
    if (!titleSeen_) throw SourceError(0, "the source has no title");
    if (song_.order.empty()) throw SourceError(0, "the source has no order");
    for (uint8_t number : song_.order)
        if (number >= song_.patterns.size() || !song_.patterns[number].defined) {
            char name[8];
            std::snprintf(name, sizeof name, "%02X", number);
            throw SourceError(orderLine_, std::string("the order plays pattern ") + name +
                                              ", which is not written");
        }
    if (restartLine_ != 0 && song_.restart >= song_.order.size())
        throw SourceError(restartLine_, "the restart is past the end of the order");
    for (const auto& [order, lineNo] : jumps_)
        if (static_cast<size_t>(order) >= song_.order.size())
            throw SourceError(lineNo, "a position jump goes past the end of the order");
    for (const auto& [number, lineNo] : instrumentUse_)
        if (!song_.instruments[number - 1].defined) {
            char name[8];
            std::snprintf(name, sizeof name, "%02X", number);
            throw SourceError(lineNo, std::string("sample ") + name + " is not an instrument");
        }
    for (const Instrument& ins : song_.instruments) {
        if (ins.defined && waveGiven_.count(&ins) == 0)
            throw SourceError(ins.line, "the instrument has no wave");
        if (ins.defined && ins.loop && ins.releaseMs > 0)
            throw SourceError(ins.line,
                              "a looped instrument has no release: its note plays "
                              "until the next one");
    }
    // Every pattern up to the highest one is stored; one the song never plays is a slip.
    for (const auto& [number, lineNo] : patternLine_) {
        bool played = false;
        for (uint8_t p : song_.order) played = played || p == number;
        if (!played) throw SourceError(lineNo, "the pattern is not in the order");
    }
}

}  // namespace

Song ParseSong(const std::string& text) {
    return Parser().Parse(text);
}

}  // namespace module_source
