// The help the programs print: each value by its name or its choices, no parser
// tags, lines of at most 80 columns laid out as help2man reads them, and fli's
// --help-all with every command.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apps/help/help_formatter.h"
#include "tests/support/process.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What CLI11 writes of its own and no user should read.
void expect_plain(const std::string& help, const std::string& what) {
    static const std::regex kTags(R"(\b(TEXT|INT|UINT|FLOAT|REQUIRED|Needs:|Excludes:)\b|:\{|\bin \[)");
    for (const std::string& line : lines_of(help)) {
        EXPECT_LE(line.size(), 80u) << what << ": " << line;
        EXPECT_FALSE(std::regex_search(line, kTags)) << what << ": " << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << what << ": " << line;
    }
}

struct Sample {
    std::unique_ptr<CLI::App> app = std::make_unique<CLI::App>("A tool to try the help on.", "tool");
    std::string text, dir, mode, name, shape;
    int count = 0;
    double rate = 0;
    bool flag = false, other = false, loud = false, quiet = false;
    std::vector<std::string> files;

    Sample() {
        app->formatter(std::make_shared<HelpFormatter>());
        app->add_flag("-f,--flag", flag, "A flag");
        app->add_option("--dir", dir, "Into DIR")->type_name("DIR");
        app->add_option("--mode", mode, "One of three")->check(CLI::IsMember({"a", "b-c", "d"}));
        app->add_option("--count", count, "How many")->check(CLI::Range(1, 16));
        app->add_option("--rate", rate, "How fast")->check(CLI::Validator([](std::string&) { return std::string(); }, "RATE"));
        app->add_option("--label-text", text, "Some words");
        const CLI::Validator unnamed([](std::string&) { return std::string(); }, "");
        app->add_option("--shape", shape, "A shape")->type_name("W:H")->check(unnamed)->check(CLI::Range(1, 9));
        CLI::Option* a = app->add_flag("--other", other, "Not with --flag");
        a->excludes(app->get_option("--flag"));
        CLI::Option* loud_flag = app->add_flag("--loud", loud, "Louder");
        app->add_flag("--quiet", quiet, "Quieter")->excludes(loud_flag)->needs(app->get_option("--dir"));
        app->add_option("--with-a-very-long-option-name", name,
                        "A description long enough to be wrapped onto more than one line of the help, as "
                        "a reader of a terminal of eighty columns would have it");
        app->add_option("NAME", name, "The name (.cmf)")->required();
        app->add_option("FILE", files, "More files");
    }
};

TEST(Help, ValuesAreNamedByTheirDefinitions) {
    const Sample sample;
    const auto label = [&](const std::string& option) { return HelpFormatter::item_label(*sample.app->get_option(option)); };
    const struct {
        const char* option;
        const char* label;
    } cases[] = {
        {"--flag", "-f, --flag"},         // a flag takes no value
        {"--dir", "--dir DIR"},           // the name given
        {"--mode", "--mode a|b-c|d"},     // the choices
        {"--count", "--count N"},         // a number with a range
        {"--rate", "--rate RATE"},        // the name its check gives
        {"--label-text", "--label-text LABEL_TEXT"},  // a text named after its option
        {"--shape", "--shape W:H"},       // a name with the parser's separator in it
        {"NAME", "NAME"},
        {"FILE", "FILE..."},
    };
    for (const auto& c : cases) EXPECT_EQ(label(c.option), c.label) << c.option;
}

// What the parser holds a value to is said in words, once.
TEST(Help, ChecksAreSaidInWords) {
    const Sample sample;
    const struct {
        const char* option;
        const char* text;
    } cases[] = {
        {"--count", "How many; 1 to 16"},
        {"--shape", "A shape; 1 to 9"},
        {"--quiet", "Quieter; only with --dir; not with --loud"},
        {"--loud", "Louder; not with --quiet"},  // excluding goes both ways
        {"--other", "Not with --flag"},          // the description says it already
        {"--flag", "A flag; not with --other"},
        {"--mode", "One of three"},              // the choices are in its label
    };
    for (const auto& c : cases) EXPECT_EQ(HelpFormatter::item_text(*sample.app->get_option(c.option)), c.text) << c.option;
}

TEST(Help, IsPlainWrappedAndInHelp2mansLayout) {
    const Sample sample;
    const std::string help = sample.app->help();
    expect_plain(help, "sample");
    const std::vector<std::string> lines = lines_of(help);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Usage: tool [OPTIONS] NAME [FILE...]");
    // Usage, description, options, then arguments, each after a blank line.
    const std::string expected_start = "Usage: tool [OPTIONS] NAME [FILE...]\n\nA tool to try the help on.\n\nOptions:\n";
    EXPECT_EQ(help.rfind(expected_start, 0), 0u) << help;
    const std::size_t options = help.find("\nOptions:\n");
    const std::size_t arguments = help.find("\nArguments:\n");
    ASSERT_NE(arguments, std::string::npos) << help;
    EXPECT_LT(options, arguments);
    // Every description starts in one column, at least two spaces after its label;
    // a label too wide has its description on the next line, in that column, at 20
    // or more (help2man's rule for a description under its option).
    std::size_t column = 0;
    bool wide_seen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("  -", 0) != 0) continue;
        const std::size_t gap = line.find("  ", 2);
        if (gap == std::string::npos) {
            wide_seen = true;
            ASSERT_LT(i + 1, lines.size());
            const std::size_t next = lines[i + 1].find_first_not_of(' ');
            EXPECT_GE(next, 20u) << lines[i + 1];
            if (column != 0) {
                EXPECT_EQ(next, column);
            }
            continue;
        }
        const std::size_t start = line.find_first_not_of(' ', gap);
        if (column == 0) column = start;
        EXPECT_EQ(start, column) << line;
    }
    EXPECT_TRUE(wide_seen) << help;
    // A wrapped description goes on in its column.
    const std::size_t wrapped = help.find("A description long enough");
    ASSERT_NE(wrapped, std::string::npos);
    const std::size_t end = help.find('\n', wrapped);
    EXPECT_EQ(help.substr(end + 1, column), std::string(column, ' ')) << help;
}

TEST(Help, CommandsListedAndExpanded) {
    CLI::App app("A tool with commands.", "tool");
    app.formatter(std::make_shared<HelpFormatter>());
    std::string file;
    int speed = 0;
    CLI::App* play = app.add_subcommand("play", "Play a file");
    play->add_option("FILE", file, "The file")->required();
    play->add_option("--speed", speed, "How fast");
    app.add_subcommand("info", "Show a file");
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Every command");

    const std::string help = app.help();
    expect_plain(help, "commands");
    EXPECT_NE(help.find("Usage: tool [OPTIONS] COMMAND\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\nCommands:\n  play  Play a file\n  info  Show a file\n"), std::string::npos) << help;

    const std::string all = app.help("", CLI::AppFormatMode::All);
    expect_plain(all, "all");
    // A heading for each command, what it does, then its arguments and options
    // in one column, without the help flags every command has.
    EXPECT_NE(all.find("\ntool play [OPTIONS] FILE:\n  Play a file\n\n  FILE       The file\n  --speed N  How fast\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\ntool info [OPTIONS]:\n  Show a file\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("Commands:"), std::string::npos) << all;
    // The flag for every command's help is the tool's alone.
    EXPECT_EQ(play->get_help_all_ptr(), nullptr);
}

TEST(Help, WrapKeepsLineBreaksAndIndents) {
    EXPECT_EQ(wrap_text("one two three", 4, 0, 9), "one two\n    three");
    EXPECT_EQ(wrap_text("first\nsecond line", 2, 0, 80), "first\n  second line");
    // A word wider than the line stands alone on it.
    EXPECT_EQ(wrap_text("a abcdefghijkl b", 0, 0, 5), "a\nabcdefghijkl\nb");
}

// The programs themselves: every help they print is plain, and fli's --help-all
// has every command its --help lists.
TEST(Help, ProgramsSpeakPlainly) {
    const std::vector<std::vector<std::string>> helps = {
        {KOLBRAND_PATH, "--help"}, {SBPLAY_PATH, "--help"}, {FLI_PATH, "--help"}, {FLI_PATH, "--help-all"}};
    for (const auto& argv : helps) {
        const testproc::Result r = testproc::run(argv);
        EXPECT_EQ(r.status, 0) << argv[0];
        expect_plain(r.out, argv[0] + " " + argv[1]);
    }
    const std::string list = testproc::run({FLI_PATH, "--help"}).out;
    const std::string all = testproc::run({FLI_PATH, "--help-all"}).out;
    const std::size_t commands = list.find("\nCommands:\n");
    ASSERT_NE(commands, std::string::npos) << list;
    int seen = 0;
    for (const std::string& line : lines_of(list.substr(commands + 11))) {
        if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
        const std::string command = line.substr(2, line.find(' ', 2) - 2);
        ++seen;
        EXPECT_NE(all.find("\nfli " + command + " "), std::string::npos) << command;
        const testproc::Result own = testproc::run({FLI_PATH, command, "--help"});
        EXPECT_EQ(own.status, 0) << command;
        expect_plain(own.out, "fli " + command + " --help");
        EXPECT_EQ(own.out.find("--help-all"), std::string::npos) << command;
    }
    EXPECT_GE(seen, 5) << list;
}

}  // namespace
