// The help the programs print, made from their own option definitions: what each
// takes in words a user reads (a value's name, or its choices as a|b|c), without
// the parser's type tags, wrapped at 80 columns. Its layout is also what help2man
// reads to make the man pages: usage, description, then "Options:", "Arguments:"
// and "Commands:", and with --help-all a heading for each command followed by its
// description, arguments and options.
#pragma once

#include <CLI/CLI.hpp>

#include <set>
#include <string>
#include <vector>

class HelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_expanded(const CLI::App* command) const override;

    // What follows an option's names in its line: the name of its value, or its
    // choices ("2|3|5|7|none"), with "..." when it takes several; empty for a flag.
    static std::string value_label(const CLI::Option& option);
    // An option's names and value as its line shows them ("-h, --help", "--scale N");
    // an argument's own name ("FILE...").
    static std::string item_label(const CLI::Option& option);
    // Its description, with what the parser holds it to said in words where the
    // description does not say it: a range ("; 1 to 16"), the options it needs
    // ("; only with --record") and those it excludes ("; not with --fps").
    static std::string item_text(const CLI::Option& option);

private:
    // Lines of items under a heading, each label with its description beside it.
    struct Items {
        std::vector<std::string> labels;
        std::vector<std::string> texts;
        void add(const CLI::Option& option);
        std::string text() const;
    };
    static Items arguments_of(const CLI::App* app);
    // The options of one group, the help flags left out unless with_help.
    static Items options_of(const CLI::App* app, const std::string& group, bool with_help);
};

// Wraps text to width columns: the first line as it stands after the caller's own
// start, every other one indented by indent. Line breaks in text are kept.
std::string wrap_text(const std::string& text, std::size_t indent, std::size_t first_column, std::size_t width = 80);
