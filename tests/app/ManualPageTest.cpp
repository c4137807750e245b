// The manual page is written by hand; these tests hold the options it documents against the table
// the program reads its command line with, so that an option added, renamed or given another value
// shows up here until the manual says so too.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/Options.h"

namespace glimmer {
namespace {

// The words of a request line after its name, a "quoted word" holding its spaces.
std::vector<std::string> requestArguments(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = line.find(' ');
    while (at != std::string_view::npos && at < line.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) {
            break;
        }
        const bool quoted = line[at] == '"';
        const std::size_t start = quoted ? at + 1 : at;
        const std::size_t end = line.find(quoted ? '"' : ' ', start);
        words.emplace_back(line.substr(start, end - start));
        at = end == std::string_view::npos ? end : end + 1;
    }
    return words;
}

// The text roff shows for the escapes the page uses around options: \- is a minus, font changes
// (\fB, \fI, \fR, \fP) show nothing.
std::string shownText(std::string_view source) {
    std::string shown;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] != '\\' || i + 1 == source.size()) {
            shown += source[i];
        } else if (source[i + 1] == 'f') {
            i += 2;
        } else if (source[i + 1] == '-') {
            shown += '-';
            ++i;
        } else {
            shown += source.substr(i, 2);
            ++i;
        }
    }
    return shown;
}

// A line of the page as it shows: the font macros (.B, .BI, .RB, ...) join their words, with
// spaces for a single font and without for alternating ones; other requests show nothing.
std::string shownLine(std::string_view line) {
    if (line.empty() || line[0] != '.') {
        return shownText(line);
    }
    const std::string_view request = line.substr(1, line.find(' ') - 1);
    const bool singleFont = request == "B" || request == "I";
    constexpr std::string_view kFonts = "BIR";
    const bool alternating = request.size() == 2 && kFonts.find(request[0]) != std::string_view::npos &&
                             kFonts.find(request[1]) != std::string_view::npos;
    if (!singleFont && !alternating) {
        return {};
    }
    std::string shown;
    for (const std::string& word : requestArguments(line)) {
        shown += (singleFont && !shown.empty() ? " " : "") + shownText(word);
    }
    return shown;
}

struct Manual {
    std::vector<std::string> optionTags;  // the first spelling of each option the OPTIONS section lists
    std::string synopsis;                 // the SYNOPSIS as it shows, its lines joined by spaces
};

Manual readManual() {
    std::ifstream page(GLIMMER_MANUAL_PAGE);
    EXPECT_TRUE(page) << "cannot read " << GLIMMER_MANUAL_PAGE;
    Manual manual;
    std::string section;
    bool tagNext = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
        } else if (section == "OPTIONS" && line == ".TP") {
            tagNext = true;
        } else if (tagNext) {
            // "--root, -root": the saver's spelling after the comma is the same option.
            const std::string tag = shownLine(line);
            manual.optionTags.push_back(tag.substr(0, tag.find(", ")));
            tagNext = false;
        } else if (section == "SYNOPSIS") {
            const std::string shown = shownLine(line);
            manual.synopsis += shown.empty() ? std::string() : shown + " ";
        }
    }
    return manual;
}

// Whether the synopsis writes the option as a word of its own: "[--pause MS]", "--root | ...".
bool writesAsAWord(std::string_view synopsis, std::string_view option) {
    for (std::size_t at = synopsis.find(option); at != std::string_view::npos;
         at = synopsis.find(option, at + 1)) {
        const bool startsAWord = at == 0 || synopsis[at - 1] == ' ' || synopsis[at - 1] == '[';
        const std::size_t end = at + option.size();
        const bool endsAWord = end == synopsis.size() || synopsis[end] == ' ' || synopsis[end] == ']';
        if (startsAWord && endsAWord) {
            return true;
        }
    }
    return false;
}

TEST(ManualPage, ListsTheOptionsOfTheTableWithTheirValuesInTheHelpsOrder) {
    EXPECT_EQ(readManual().optionTags, listedOptions());
}

TEST(ManualPage, SynopsisShowsEveryOption) {
    const Manual manual = readManual();
    ASSERT_FALSE(manual.synopsis.empty());
    for (const std::string& option : listedOptions()) {
        EXPECT_TRUE(writesAsAWord(manual.synopsis, option)) << option << " is not in: " << manual.synopsis;
    }
}

}  // namespace
}  // namespace glimmer
